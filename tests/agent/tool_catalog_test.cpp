/*
 * Pins down the tool catalog that AgentTools gives to agents: how many tools there are and in what
 * order, the shape of each definition, chosen wording, and the text form of a result. The helpers
 * find a tool by name and walk down its input schema, giving empty values where a step finds
 * nothing, so that a wrong name ends in a failed comparison with the expected text. The tests set
 * no model and depend on no order among themselves; the sound comparison also needs its fixture
 * file. Adding, removing or moving a tool touches several of the numbers here together, as counts
 * and positions are written out.
 */
#include "agent/agent_tools.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

namespace quorl {
namespace {

// Searches the whole catalog in order and returns the first match, or an empty object for an
// unknown name.
QJsonObject definition(const QString &name)
{
    for (const QJsonValue &v : AgentTools::definitions())
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    return {};
}

// A missing member reads as an undefined value, and toObject() turns that into an empty object, so
// the chain runs to its end even for an unknown tool or key and gives {}.
QJsonObject property(const QString &tool, const QString &key)
{
    return definition(tool)
        .value(QStringLiteral("inputSchema"))
        .toObject()
        .value(QStringLiteral("properties"))
        .toObject()
        .value(key)
        .toObject();
}

// Anything but an array gives an empty list, so an absent member and an empty array look alike
// here. An element that is not a string becomes an empty string and still counts towards the size.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out.append(v.toString());
    return out;
}

TEST(ToolCatalog, ListsSixtyTwoUniqueToolsInCatalogOrder)
{
    const QJsonArray defs = AgentTools::definitions();
    // The size checks stop the test on a mismatch because the fixed indexes below, up to 61, need
    // the full length.
    ASSERT_EQ(defs.size(), 62);
    const QStringList names = AgentTools::toolNames();
    ASSERT_EQ(names.size(), 62);
    for (qsizetype i = 0; i < defs.size(); ++i)
        EXPECT_EQ(defs[i].toObject().value(QStringLiteral("name")).toString(), names[i]);
    // A set drops duplicates, so it reaches 62 only if all the names differ.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 62);

    // Landmarks of the order: the groups' first and last tools, the sound block and sync last.
    const std::pair<int, const char *> landmarks[] = {
        {0, "get_document"},   {5, "save_document"}, {6, "add_shape"},      {10, "update_layer"},
        {22, "add_effect"},    {23, "list_artboards"}, {29, "set_soundtrack"}, {37, "update_effect"},
        {38, "add_pixel_layer"}, {43, "split_layer"}, {44, "run_script"},   {49, "undo"},
        {51, "list_fonts"},    {52, "get_sound"},    {60, "record_sound"},   {61, "sync_orvane"}};
    for (const auto &[index, name] : landmarks)
        EXPECT_EQ(names[index], QLatin1String(name)) << "at " << index;

    // The tail of the catalog is made of these two lists: 9 sound tools from index 52 to 60, then
    // the single last one at 61, and 52 + 9 + 1 = 62.
    EXPECT_EQ(AgentTools::audioDefinitions().size(), 9);
    EXPECT_EQ(AgentTools::orvaneDefinitions().size(), 1);
    // Whole definitions are compared, not just names: i = 0 is get_sound at 52 and i = 8 is
    // record_sound at 60.
    for (qsizetype i = 0; i < 9; ++i)
        EXPECT_EQ(AgentTools::audioDefinitions()[i], defs[52 + i]);
    EXPECT_EQ(AgentTools::orvaneDefinitions()[0], defs[61]);
}

TEST(ToolCatalog, EveryDefinitionHasTheFourKeysAndASaneSchema)
{
    // Filled in catalog order, so the comparison after the loop checks the order of the read-only
    // tools as well as which they are.
    QStringList readOnly;
    for (const QJsonValue &v : AgentTools::definitions()) {
        const QJsonObject def = v.toObject();
        const QString name = def.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        QStringList keys = def.keys();
        keys.sort();
        // Equality with the complete list refuses an extra key as well as a missing one.
        EXPECT_EQ(keys, (QStringList{QStringLiteral("annotations"), QStringLiteral("description"),
                                     QStringLiteral("inputSchema"), QStringLiteral("name")}));
        EXPECT_FALSE(def.value(QStringLiteral("description")).toString().isEmpty());

        const QJsonObject annotations = def.value(QStringLiteral("annotations")).toObject();
        ASSERT_EQ(annotations.keys(), QStringList{QStringLiteral("readOnlyHint")});
        // toBool() reads a value of another type as false, which would pass for a tool that
        // writes; the type is therefore checked first.
        ASSERT_TRUE(annotations.value(QStringLiteral("readOnlyHint")).isBool());
        if (annotations.value(QStringLiteral("readOnlyHint")).toBool())
            readOnly.append(name);

        const QJsonObject schema = def.value(QStringLiteral("inputSchema")).toObject();
        EXPECT_EQ(schema.value(QStringLiteral("type")), QStringLiteral("object"));
        ASSERT_TRUE(schema.value(QStringLiteral("properties")).isObject());
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        // The member is optional, but when present it must name at least one property, and only
        // properties the schema declares.
        if (schema.contains(QStringLiteral("required"))) {
            const QStringList required = strings(schema.value(QStringLiteral("required")));
            EXPECT_FALSE(required.isEmpty()) << "an empty required list is left out";
            for (const QString &key : required)
                EXPECT_TRUE(properties.contains(key)) << "required " << key.toStdString() << " is no property";
        }
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
            const QJsonObject p = it.value().toObject();
            if (p.contains(QStringLiteral("enum"))) {
                EXPECT_EQ(p.value(QStringLiteral("type")), QStringLiteral("string")) << it.key().toStdString();
                // The description must be there but may be empty: isString() accepts "", as the
                // "to" choice of arrange has it, and refuses an absent member.
                EXPECT_TRUE(p.value(QStringLiteral("description")).isString()) << it.key().toStdString();
            }
        }
    }
    // A new tool marked read-only must be added here at its place in the catalog order.
    EXPECT_EQ(readOnly, (QStringList{QStringLiteral("get_document"), QStringLiteral("get_layer"),
                                     QStringLiteral("list_artboards"), QStringLiteral("list_textures"),
                                     QStringLiteral("render"), QStringLiteral("list_fonts"),
                                     QStringLiteral("get_sound"), QStringLiteral("list_sound_filters"),
                                     QStringLiteral("analyze_sound")}));
}

TEST(ToolCatalog, PropertyCountsAndRequiredLists)
{
    const struct {
        const char *tool;
        int properties;
        QStringList required;  // empty: no "required" member at all
    } cases[] = {
        {"add_shape", 33, {"type", "x", "y", "width", "height"}},
        {"add_path", 30, {"d"}},
        {"add_text", 30, {"text", "x", "y"}},
        {"update_layer", 37, {"id"}},
        {"list_artboards", 0, {}},
        {"sequence_artboards", 0, {}},
        {"list_textures", 0, {}},
        {"select", 1, {}},
        {"undo", 1, {}},
        {"redo", 1, {}},
        {"set_keyframes", 4, {"id", "property", "keyframes"}},
        {"edit_sound", 2, {"ops"}},
        {"update_sound_op", 5, {"id"}},
        {"export_sound", 2, {"path"}},
        {"record_sound", 9, {}},
        {"sync_orvane", 6, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        const QJsonObject schema = definition(QLatin1String(c.tool)).value(QStringLiteral("inputSchema")).toObject();
        EXPECT_EQ(schema.value(QStringLiteral("properties")).toObject().size(), c.properties);
        // Needed beside the list comparison, since strings() gives {} both for no member and for
        // an empty one. For undo the member must be absent; for add_path it must be present and
        // hold just "d".
        EXPECT_EQ(schema.contains(QStringLiteral("required")), !c.required.isEmpty());
        // The order of the required names counts too.
        EXPECT_EQ(strings(schema.value(QStringLiteral("required"))), c.required);
    }
}

// Expected objects are parsed from JSON, so the order of their keys does not matter, while the
// order inside arrays such as ["string", "null"] or an enum does.
TEST(ToolCatalog, PropertyFormsAndExactTexts)
{
    // A colour: the union type and the fixed suffix.
    EXPECT_EQ(property(QStringLiteral("add_shape"), QStringLiteral("fill")),
              QJsonDocument::fromJson(R"({"type": ["string", "null"], "description": "Shape fill (or text color for type )"
                                      R"(layers). Hex #RRGGBB or #RRGGBBAA, rgb(255, 0, 0) or hsb(210, 80, 90) with )"
                                      R"(optional alpha; null for none."})")
                  .object());
    // The same union without the suffix, and the plain colour strings.
    EXPECT_EQ(property(QStringLiteral("set_active_layer"), QStringLiteral("id")),
              QJsonDocument::fromJson(R"({"type": ["string", "null"], "description": "Container layer id, or null."})")
                  .object());
    EXPECT_EQ(property(QStringLiteral("set_material"), QStringLiteral("texture"))
                  .value(QStringLiteral("description"))
                  .toString(),
              QStringLiteral("Built-in name (grain, speckle, grunge, halftone, paper, scratches) or a loaded texture "
                             "id; null removes the material."));
    // A plain string type, not the union, so this colour does not admit null.
    EXPECT_EQ(property(QStringLiteral("fill_pixels"), QStringLiteral("color")).value(QStringLiteral("type")),
              QStringLiteral("string"));
    // A pair, the scale union and an empty-description choice.
    EXPECT_EQ(property(QStringLiteral("update_layer"), QStringLiteral("move_by")),
              QJsonDocument::fromJson(R"({"type": "array", "items": {"type": "number"}, "minItems": 2, "maxItems": 2, )"
                                      R"("description": "Offset the layer by [dx, dy]."})")
                  .object());
    EXPECT_EQ(property(QStringLiteral("update_layer"), QStringLiteral("scale")).value(QStringLiteral("type")),
              QJsonDocument::fromJson(R"(["number", "array"])").array());
    EXPECT_EQ(property(QStringLiteral("arrange"), QStringLiteral("to")),
              QJsonDocument::fromJson(R"({"type": "string", "description": "", "enum": ["front", "back", "forward", )"
                                      R"("backward"]})")
                  .object());
    EXPECT_EQ(strings(property(QStringLiteral("add_layer"), QStringLiteral("blend_mode")).value(QStringLiteral("enum")))
                  .size(),
              16);
    EXPECT_EQ(strings(property(QStringLiteral("add_effect"), QStringLiteral("kind")).value(QStringLiteral("enum"))).last(),
              QStringLiteral("bloom"));
    // The two-character escape, not a line break.
    EXPECT_EQ(property(QStringLiteral("add_text"), QStringLiteral("text")).value(QStringLiteral("description")),
              QStringLiteral("Type layer text; use \\n for new lines."));
    EXPECT_EQ(property(QStringLiteral("analyze_sound"), QStringLiteral("silence_threshold"))
                  .value(QStringLiteral("description")),
              QString::fromUtf8("dB below which counts as silence (default \u221245)."));

    // The operation schema admits any key; the kinds run from trim to bitcrush.
    const QJsonObject op = property(QStringLiteral("edit_sound"), QStringLiteral("ops")).value(QStringLiteral("items")).toObject();
    EXPECT_EQ(op.value(QStringLiteral("additionalProperties")), QJsonValue(true));
    const QStringList kinds = strings(op.value(QStringLiteral("properties")).toObject().value(QStringLiteral("kind")).toObject().value(QStringLiteral("enum")));
    // Stops the test before first() and last(), which need a list that is not empty.
    ASSERT_EQ(kinds.size(), 38);
    EXPECT_EQ(kinds.first(), QStringLiteral("trim"));
    EXPECT_EQ(kinds.last(), QStringLiteral("bitcrush"));
    EXPECT_EQ(definition(QStringLiteral("update_sound_op")).value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("additionalProperties")),
              QJsonValue(true));
    // Counts UTF-8 bytes rather than characters, so a character outside ASCII adds more than one.
    // An edit that changes the length of this description must change the number.
    EXPECT_EQ(definition(QStringLiteral("edit_sound")).value(QStringLiteral("description")).toString().toUtf8().size(), 1257);

    EXPECT_TRUE(definition(QStringLiteral("run_script")).value(QStringLiteral("description")).toString().contains(
        QStringLiteral("quorl.add_shape({type: 'ellipse'")));
}

TEST(ToolCatalog, CopiesAreIndependentAndTheWholeCatalogSerializes)
{
    QJsonArray first = AgentTools::definitions();
    QJsonObject changed = first[0].toObject();
    changed.insert(QStringLiteral("name"), QStringLiteral("changed"));
    // toObject() gave a separate object, so the renamed one has to be put back into the array
    // before the array itself differs.
    first[0] = changed;
    // A fresh call must still give the original name; had the caller's array shared its contents
    // with the catalog, "changed" would appear here.
    EXPECT_EQ(AgentTools::definitions()[0].toObject().value(QStringLiteral("name")), QStringLiteral("get_document"));
    EXPECT_EQ(AgentTools::toolNames().first(), QStringLiteral("get_document"));

    const QByteArray text = QJsonDocument(AgentTools::definitions()).toJson(QJsonDocument::Compact);
    const QJsonDocument back = QJsonDocument::fromJson(text);
    // Text that fails to parse gives a null document, which is no array.
    ASSERT_TRUE(back.isArray());
    EXPECT_EQ(back.array(), AgentTools::definitions());
}

TEST(ToolCatalog, SoundEntriesMatchTheirPublishedTextsExactly)
{
    // Agents' prompts quote these texts; the fixture holds them as published.
    QFile file(QStringLiteral(QUORL_TEST_DATA "/agent/sound_tool_catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray golden = QJsonDocument::fromJson(file.readAll()).array();
    // Broken JSON in the fixture parses to an empty array and is caught here, before the loop
    // could pass by comparing nothing.
    ASSERT_EQ(golden.size(), 9);
    const QJsonArray ours = AgentTools::audioDefinitions();
    ASSERT_EQ(ours.size(), golden.size());
    for (qsizetype i = 0; i < golden.size(); ++i) {
        SCOPED_TRACE(golden[i].toObject().value(QStringLiteral("name")).toString().toStdString());
        // Compared as parsed objects, so the fixture's spacing and key order are free, but every
        // text, value and array order must agree.
        EXPECT_EQ(ours[i].toObject(), golden[i].toObject());
    }
}

TEST(ToolCatalog, ABareTextResultIsReturnedUnchanged)
{
    const QString text = QStringLiteral("Recorded \"take 1\"\nin the / folder.");
    // A string comes back as it is, without surrounding quotes and with its inner quotes and line
    // break unescaped.
    EXPECT_EQ(AgentTools::json(QJsonValue(text)), text);
    EXPECT_EQ(AgentTools::json(QJsonValue(2.5)), QStringLiteral("2.5"));
    // An object becomes indented JSON: "b" is given first but "a" is written first, each level is
    // indented by four spaces, the slash stays unescaped and no line break follows the closing
    // brace.
    EXPECT_EQ(AgentTools::json(QJsonObject{{"b", 1}, {"a", "x/y"}}), QStringLiteral("{\n    \"a\": \"x/y\",\n    \"b\": 1\n}"));
}

}  // namespace
}  // namespace quorl
