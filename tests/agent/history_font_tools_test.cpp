/*
 * Calls the undo, redo and list_fonts tools by name and compares the JSON they return with what is
 * expected. The history tests first build up undo steps and then walk back and forth through them.
 * Each call starts from the state the call before it left, so the order of the lines within a test
 * matters. The font tests read the families installed on the machine, while the filtering and the
 * caps are tested on a made-up list whose length is known.
 */
#include "agent_test_support.h"

#include "agent/tools/font_families.h"

#include <QSet>

namespace quorl::test {
namespace {

class HistoryTools : public AgentFixture {
protected:
    // One undo step that adds one layer.
    void addStep(const QString &name)
    {
        // The checkpoint comes before the change, so an undo returns to the document without the
        // new layer, and each call makes a step of its own.
        model.checkpoint();
        model.mutateDocument([&](QuorlDocument &d) { d.layers().append(shape(name)); });
    }
    // The whole answer of undo or redo. Objects are compared as a whole, so an extra or a missing
    // key fails the test too.
    QJsonObject state(qint64 layers, bool canUndo, bool canRedo)
    {
        return QJsonObject{{QStringLiteral("layers"), layers},
                           {QStringLiteral("can_undo"), canUndo},
                           {QStringLiteral("can_redo"), canRedo}};
    }
};

// With no history both tools still succeed, even when five steps are asked for.
TEST_F(HistoryTools, UndoOnAFreshDocumentChangesNothing)
{
    EXPECT_EQ(ok(QStringLiteral("undo")), state(0, false, false));
    EXPECT_EQ(ok(QStringLiteral("redo"), parse(R"({"steps": 5})")), state(0, false, false));
    EXPECT_EQ(steps(), 0);
}

TEST_F(HistoryTools, StepsAreWholeAndAtLeastOne)
{
    for (const char *name : {"A", "B", "C", "D", "E"})
        addStep(QLatin1String(name));
    // Every layer count below is worked out from these five steps, so the test stops here if they
    // are not there.
    ASSERT_EQ(steps(), 5);

    // 2.9 undoes two; 0 and -5 undo one each; numeric text counts.
    EXPECT_EQ(ok(QStringLiteral("undo"), parse(R"({"steps": 2.9})")), state(3, true, true));
    EXPECT_EQ(ok(QStringLiteral("undo"), parse(R"({"steps": 0})")), state(2, true, true));
    EXPECT_EQ(ok(QStringLiteral("undo"), parse(R"({"steps": -5})")), state(1, true, true));
    // Of five steps, 2 + 1 + 1 are undone, which leaves one.
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(ok(QStringLiteral("redo"), parse(R"({"steps": "2"})")), state(3, true, true));
    // Null acts like a missing argument: one step, from three layers to four.
    EXPECT_EQ(ok(QStringLiteral("redo"), parse(R"({"steps": null})")), state(4, true, true));
    // Beyond the history's depth is harmless, however far.
    EXPECT_EQ(ok(QStringLiteral("redo"), parse(R"({"steps": 1e18})")), state(5, true, false));
    EXPECT_EQ(ok(QStringLiteral("undo"), parse(R"({"steps": 1000})")), state(0, false, true));
    EXPECT_EQ(topNames(), QStringList());
}

TEST_F(HistoryTools, RedoAfterOneUndoHasNothingLeft)
{
    addStep(QStringLiteral("A"));
    addStep(QStringLiteral("B"));
    EXPECT_EQ(ok(QStringLiteral("undo")), state(1, true, true));
    EXPECT_EQ(ok(QStringLiteral("redo")), state(2, true, false));
    // The names show that B came back behind A, which the layer count alone would not.
    EXPECT_EQ(topNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(HistoryTools, BadStepsFailBeforeAnythingChanges)
{
    addStep(QStringLiteral("A"));
    // Text that reads as infinity is refused as no number, while finite values get the range
    // message. -1e19 lies outside the 64-bit integers, which end near 9.22e18 either way; the 1e18
    // accepted in the test above lies inside.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"steps": "two"})", "steps must be a number."},
        {R"({"steps": [1]})", "steps must be a number."},
        {R"({"steps": "inf"})", "steps must be a number."},
        {R"({"steps": 1e300})", "steps is out of range."},
        {R"({"steps": -1e19})", "steps is out of range."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("undo"), parse(c.args)), QLatin1String(c.message)) << c.args;
        EXPECT_EQ(error(QStringLiteral("redo"), parse(c.args)), QLatin1String(c.message)) << c.args;
    }
    // After ten refused calls the one step and its layer are still there.
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(topNames(), QStringList{QStringLiteral("A")});
}

using FontTools = AgentFixture;

TEST_F(FontTools, ListsInstalledFamiliesWithTheirPostScriptNames)
{
    const QJsonArray all = ok(QStringLiteral("list_fonts")).toArray();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_LE(all.size(), 400);
    QSet<QString> families;
    for (const QJsonValue &v : all) {
        const QJsonObject family = v.toObject();
        // QJsonObject returns its keys sorted, so this list has to be in alphabetical order.
        EXPECT_EQ(family.keys(), (QStringList{QStringLiteral("family"), QStringLiteral("fonts")}));
        const QString name = family.value(QStringLiteral("family")).toString();
        EXPECT_FALSE(name.contains(u'[')) << "foundry tags are not family names: " << name.toStdString();
        EXPECT_FALSE(families.contains(name)) << "listed twice: " << name.toStdString();
        families.insert(name);
        QStringList fonts;
        for (const QJsonValue &font : family.value(QStringLiteral("fonts")).toArray())
            fonts << font.toString();
        // removeDuplicates returns how many entries it removed, so 0 means no font is listed
        // twice.
        EXPECT_EQ(fonts.removeDuplicates(), 0) << name.toStdString();
    }
    // The interface face and the stand-in for Helvetica are installed with the application.
    ASSERT_TRUE(families.contains(QStringLiteral("Nimbus Sans")));
    const QJsonArray nimbus = ok(QStringLiteral("list_fonts"), parse(R"({"query": "NIMBUS SANS"})")).toArray();
    ASSERT_FALSE(nimbus.isEmpty());
    // The query may also match longer family names, so the fonts are taken from the exact family
    // only.
    QJsonArray regular;
    for (const QJsonValue &v : nimbus) {
        const QString family = v.toObject().value(QStringLiteral("family")).toString();
        EXPECT_TRUE(family.toLower().contains(u"nimbus sans")) << family.toStdString();
        if (family == u"Nimbus Sans")
            regular = v.toObject().value(QStringLiteral("fonts")).toArray();
    }
    EXPECT_TRUE(regular.contains(QStringLiteral("NimbusSans-Regular")));
    EXPECT_TRUE(regular.contains(QStringLiteral("NimbusSans-Bold")));

    // An empty query names nothing; a query that is not text is no query.
    EXPECT_EQ(ok(QStringLiteral("list_fonts"), parse(R"({"query": ""})")), QJsonArray());
    EXPECT_EQ(ok(QStringLiteral("list_fonts"), parse(R"({"query": 7})")).toArray().size(), all.size());
    EXPECT_EQ(ok(QStringLiteral("list_fonts"), parse(R"({"query": "no such family anywhere"})")), QJsonArray());
}

TEST(FontFamilyPicking, QueryFiltersAndCaps)
{
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("Family %1").arg(i);
    many << QStringLiteral("Odd Face");

    // Without a query the first 400 families come back in their given order; with one, at most 60
    // of the matches do.
    EXPECT_EQ(FontFamilies::pick(many, std::nullopt), many.mid(0, 400));
    EXPECT_EQ(FontFamilies::pick(many, QStringLiteral("FAMILY")), many.mid(0, 60));
    // This family stands at index 500, behind the cap of 400, and is still found: the filter runs
    // before the cap.
    EXPECT_EQ(FontFamilies::pick(many, QStringLiteral("odd")), QStringList{QStringLiteral("Odd Face")});
    EXPECT_EQ(FontFamilies::pick(many, QString()), QStringList());
}

// An unknown family gives a record with its name and an empty array, not an error.
TEST(FontFamilyPicking, AFamilyWithoutFacesHasNoFonts)
{
    const QJsonObject record = FontFamilies::installed().describe(QStringLiteral("No Such Family"));
    EXPECT_EQ(record, (QJsonObject{{QStringLiteral("family"), QStringLiteral("No Such Family")},
                                   {QStringLiteral("fonts"), QJsonArray()}}));
}

}  // namespace
}  // namespace quorl::test
