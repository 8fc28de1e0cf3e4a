/*
 * Checks the agent tools that list, load and delete textures and the one that gives layers a
 * material. Pictures are written as PNG files and loaded through the tool; the id in its reply is
 * then passed to set_material, and the result is read back from the layer in the model, not from
 * the reply alone. Around the edits steps() is compared, since a successful call has to make one
 * step however many layers or settings it touches, and a failed one none.
 */
#include "agent_test_support.h"

#include "model/json_io.h"
#include "model/material.h"

#include <QImage>

namespace quorl::test {
namespace {

class TextureTools : public AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        setLayers({shape(QStringLiteral("A")), shape(QStringLiteral("B"))});
    }
    QString png(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it is filled before saving.
        image.fill(Qt::gray);
        // An ASSERT can't be used in a function that returns a value, so a failed save is noted
        // and the path returned all the same.
        EXPECT_TRUE(image.save(path(name), "PNG"));
        return path(name);
    }
    // The default name is a JSON null, not Undefined, so it is sent as "name": null, and the tool
    // then takes the file's name.
    QJsonObject load(const QString &file, const QJsonValue &name = {})
    {
        QJsonObject args{{"path", file}};
        if (!name.isUndefined())
            args.insert(QStringLiteral("name"), name);
        return ok(QStringLiteral("load_texture"), args).toObject();
    }
    // Takes args by value because the ids are added to them. The layers are given by name and
    // turned into ids here, so a test of bad ids has to call the tool itself.
    QJsonValue material(QJsonObject args, const QStringList &layers = {QStringLiteral("A")})
    {
        QJsonArray ids;
        for (const QString &n : layers)
            ids.append(uuidText(idOf(n)));
        args.insert(QStringLiteral("ids"), ids);
        return ok(QStringLiteral("set_material"), args);
    }
    // The layer has to exist, as the result of named() is dereferenced. An empty result means a
    // layer without a material.
    std::optional<Material> materialOf(const QString &name) const { return named(name)->material; }
};

TEST_F(TextureTools, LoadingListsAndDeleting)
{
    const QJsonObject listed0 = ok(QStringLiteral("list_textures")).toObject();
    // Compared as an array, so the order of the built-in names counts too.
    EXPECT_EQ(listed0.value(QStringLiteral("builtin")).toArray(),
              QJsonDocument::fromJson(R"(["grain", "speckle", "grunge", "halftone", "paper", "scratches"])").array());
    EXPECT_EQ(listed0.value(QStringLiteral("loaded")), QJsonArray());

    // A long side over 2048 pixels comes down to 2048; the name defaults to the file's.
    const QJsonObject big = load(png(QStringLiteral("Canvas Weave.png"), 4096, 1024));
    EXPECT_EQ(big.value(QStringLiteral("name")).toString(), QStringLiteral("Canvas Weave"));
    // 4096 by 1024 is halved on both sides, which keeps the proportions.
    EXPECT_EQ(big.value(QStringLiteral("width")).toInt(), 2048);
    EXPECT_EQ(big.value(QStringLiteral("height")).toInt(), 512);
    const QJsonObject named = load(png(QStringLiteral("b.png"), 4, 4), QStringLiteral("Burlap"));
    EXPECT_EQ(named.value(QStringLiteral("name")).toString(), QStringLiteral("Burlap"));
    // A name that isn't text is ignored, not refused: the texture is called "c" after its file.
    EXPECT_EQ(load(png(QStringLiteral("c.png"), 4, 4), 7).value(QStringLiteral("name")).toString(), QStringLiteral("c"));
    // One step for each of the three loads; listing adds none.
    EXPECT_EQ(steps(), 3);

    const QJsonArray loaded = ok(QStringLiteral("list_textures")).toObject().value(QStringLiteral("loaded")).toArray();
    ASSERT_EQ(loaded.size(), 3);
    // The list gives the same object as the reply to loading, in the order of loading.
    EXPECT_EQ(loaded[0].toObject(), big);

    // A texture used by two layers goes with both materials, in one step.
    const QString id = big.value(QStringLiteral("id")).toString();
    material({{"texture", id}}, {QStringLiteral("A"), QStringLiteral("B")});
    const qsizetype before = steps();
    // The id is found in lower case too, and the reply repeats it as it was sent.
    EXPECT_EQ(ok(QStringLiteral("delete_texture"), {{"id", id.toLower()}}).toObject(),
              (QJsonObject{{"deleted", id.toLower()}}));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_FALSE(materialOf(QStringLiteral("A")));
    EXPECT_FALSE(materialOf(QStringLiteral("B")));
    // Three were loaded and one deleted.
    EXPECT_EQ(model.document().textures().size(), 2);
}

TEST_F(TextureTools, LoadAndDeleteFailures)
{
    // Never written, so the load fails at looking for the file; the junk file is there and fails
    // later, at decoding.
    const QString missing = path(QStringLiteral("none.png"));
    const QString junk = path(QStringLiteral("junk.png"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    // A built-in name such as grain is no id here, so it can't be deleted and gets the same
    // message as an unknown id.
    const struct {
        const char *tool;
        QJsonObject args;
        QString message;
    } cases[] = {
        {"load_texture", {}, QStringLiteral("path is required (string).")},
        {"load_texture", {{"path", missing}}, QStringLiteral("No file at ") + missing},
        {"load_texture", {{"path", junk}},
         QStringLiteral("Couldn't read image junk.png. \u201cjunk.png\u201d can\u2019t be read as a picture: unable to read image data.")},
        {"delete_texture", {}, QStringLiteral("id is required (string).")},
        {"delete_texture", {{"id", "grain"}}, QStringLiteral("No texture with id grain.")},
        {"delete_texture",
         {{"id", "0A1B2C3D-0000-4000-8000-000000000000"}},
         QStringLiteral("No texture with id 0A1B2C3D-0000-4000-8000-000000000000.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(error(QLatin1String(c.tool), c.args), c.message);
    }
    EXPECT_EQ(steps(), 0);
}

TEST_F(TextureTools, NewMaterialsAndChangesOfTexture)
{
    // The layer has no material yet, so all but the texture comes from defaults, with the
    // threshold that belongs to grain.
    material({{"texture", "grain"}});
    Material m = *materialOf(QStringLiteral("A"));
    EXPECT_EQ(m.texture, QStringLiteral("grain"));
    EXPECT_EQ(m.mode, MaterialMode::distress);
    EXPECT_EQ(m.threshold, 0.12);
    EXPECT_EQ(m.softness, 0.18);
    EXPECT_EQ(m.amount.base, 1);

    // Another built-in texture brings its threshold; the rest stays.
    material({{"texture", "grain"}, {"softness", 0.5}, {"mode", "screen"}});
    // Only the texture is sent, so the softness of 0.5 and the screen mode must survive while the
    // threshold goes to the 0.15 of paper.
    material({{"texture", "paper"}});
    m = *materialOf(QStringLiteral("A"));
    EXPECT_EQ(m.texture, QStringLiteral("paper"));
    EXPECT_EQ(m.threshold, 0.15);
    EXPECT_EQ(m.softness, 0.5);
    EXPECT_EQ(m.mode, MaterialMode::screen);

    // A loaded texture, by name or by its id in any case, is stored as the upper-case id and
    // keeps the old threshold.
    const QJsonObject asset = load(png(QStringLiteral("linen.png"), 4, 4));
    // Taken from the reply, and the form in which a material stores a loaded texture, even when it
    // was asked for by name.
    const QString id = asset.value(QStringLiteral("id")).toString();
    material({{"texture", "linen"}});
    EXPECT_EQ(materialOf(QStringLiteral("A"))->texture, id);
    // Still the value that came with paper: a loaded texture brings none of its own.
    EXPECT_EQ(materialOf(QStringLiteral("A"))->threshold, 0.15);
    material({{"texture", id.toLower()}}, {QStringLiteral("B")});
    EXPECT_EQ(materialOf(QStringLiteral("B"))->texture, id);
    // B had no material, so there is no old threshold to keep and the general default of 0.35
    // applies.
    EXPECT_EQ(materialOf(QStringLiteral("B"))->threshold, 0.35);

    // Null removes the material and reads nothing else.
    material({{"texture", QJsonValue::Null}, {"scale", 3}, {"mode", "screen"}});
    EXPECT_FALSE(materialOf(QStringLiteral("A")));
}

TEST_F(TextureTools, SettingsAreClampedInOneStep)
{
    // Leaves A alone in the document, so layers()[0] below is surely that layer.
    setLayers({shape(QStringLiteral("A"))});
    // Written straight into the model, so that the amount has keyframes that the tool can be seen
    // to remove.
    model.mutateDocument([&](QuorlDocument &d) {
        Material m(QStringLiteral("grunge"), MaterialMode::multiply);
        m.amount.keyframes = {Keyframe<double>{0, 0.2, Easing::linear}, Keyframe<double>{1, 0.8, Easing::linear}};
        d.layers()[0]->material = m;
    });
    // The member pointer lets one loop check different fields. The rows run one after another on
    // the same material, and naming the texture it already has keeps the other settings.
    const struct {
        const char *key;
        QJsonValue value;
        double Material::*field;
        double stored;
    } cases[] = {
        {"scale", 0, &Material::scale, 0.05},      {"scale", 80, &Material::scale, 50},
        {"softness", 0, &Material::softness, 0.01}, {"softness", "2", &Material::softness, 1},
        {"threshold", -1, &Material::threshold, 0}, {"threshold", 0.4, &Material::threshold, 0.4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        material({{"texture", "grunge"}, {QLatin1String(c.key), c.value}});
        EXPECT_EQ((*materialOf(QStringLiteral("A"))).*c.field, c.stored);
    }
    // The amount becomes a plain value: its keyframes go.
    const qsizetype before = steps();
    // The amount of 2 is lowered to 1 and the seed of 7.9 loses its fraction. The mode isn't sent
    // and has to stay multiply.
    const QJsonArray result = material({{"texture", "grunge"}, {"amount", 2}, {"seed", 7.9}, {"invert", true}}).toArray();
    EXPECT_EQ(steps(), before + 1);
    const Material m = *materialOf(QStringLiteral("A"));
    EXPECT_EQ(m.amount.base, 1);
    EXPECT_TRUE(m.amount.keyframes.isEmpty());
    EXPECT_EQ(m.seed, 7);
    EXPECT_TRUE(m.invert);
    EXPECT_EQ(m.mode, MaterialMode::multiply);
    // One entry for each layer changed, and here that is A alone.
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].toObject().value(QStringLiteral("id")).toString(), uuidText(idOf(QStringLiteral("A"))));

    // A seed beyond 64 bits is kept at the edge rather than wrapped.
    material({{"texture", "grunge"}, {"seed", -1e300}});
    // The lowest 64-bit integer is about -9.22e18, so a seed held at that edge lies below -9e18,
    // and one that had wrapped to a small or positive number would not.
    EXPECT_LT(materialOf(QStringLiteral("A"))->seed, -9e18);
}

TEST_F(TextureTools, MaterialFailuresChangeNothing)
{
    const QString a = uuidText(idOf(QStringLiteral("A")));
    // The empty arguments lack a texture as well, but the ids are reported first. "Grain" fails
    // because built-in names are matched with their case, unlike ids.
    const struct {
        QJsonObject args;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("ids must be a non-empty array of layer ids.")},
        {{{"ids", QJsonArray{a}}}, QStringLiteral("texture is required (a name, an id, or null to remove).")},
        {{{"ids", QJsonArray{a}}, {"texture", 5}}, QStringLiteral("texture must be a string or null.")},
        {{{"ids", QJsonArray{a}}, {"texture", "Grain"}}, QStringLiteral("Unknown texture Grain; see list_textures.")},
        {{{"ids", QJsonArray{a}}, {"texture", "grain"}, {"mode", "add"}},
         QStringLiteral("mode must be one of distress, multiply, screen, overlay, pattern.")},
        {{{"ids", QJsonArray{a}}, {"texture", "grain"}, {"amount", "lots"}}, QStringLiteral("amount must be a number.")},
        {{{"ids", QJsonArray{a}}, {"texture", "grain"}, {"seed", "inf"}}, QStringLiteral("seed must be a number.")},
    };
    // A full copy, so a change in any part of the document that takes part in its comparison would
    // show.
    const QuorlDocument before = model.document();
    for (const auto &c : cases)
        EXPECT_EQ(error(QStringLiteral("set_material"), c.args), c.message);
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);

    // A mode that is no text counts as absent.
    material({{"texture", "grain"}, {"mode", 3}});
    EXPECT_EQ(materialOf(QStringLiteral("A"))->mode, MaterialMode::distress);
}

}  // namespace
}  // namespace quorl::test
