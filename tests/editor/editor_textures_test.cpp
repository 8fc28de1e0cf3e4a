/*
 * Tests how the editor model turns picture files into texture assets, puts textures on selected
 * layers as materials, and deletes them again. Pictures come from png(), which writes them to the
 * fixture's temporary folder, and the fake window supplies the answer of the open panel and
 * collects the alerts. Layers go in through setLayers() or mutateDocument(), neither of which
 * takes an undo step, so steps() counts just the model calls under test. A material refers to its
 * texture by a string, either a built-in name or the text of an asset's id, and the deletion tests
 * rest on that link.
 */
#include "editor/editor_model.h"
#include "model/media_error.h"
#include "editor_test_support.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorTexturesTest : public EditorFolderFixture {
protected:
    // Both clocks start at 0 instead of the 1000 and 50 of FakeClocks, and no test here moves
    // them.
    EditorTexturesTest() : EditorFolderFixture({.wall = 0, .host = 0}) {}

    // A solid PNG of that size.
    QString png(const QString &name, int w, int h, QColor colour = QColor(200, 40, 10))
    {
        // A second call with the same name overwrites the earlier file, so tests that need several
        // files at once must give them different names.
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(colour);
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, because a fatal assertion returns void and can't be used in a
        // function that returns a value.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

}  // namespace

// ---- loading -------------------------------------------------------------------------------

TEST_F(EditorTexturesTest, LoadCapsTheLongerSide)
{
    // The longer side is capped at 2048 and the other scaled by the same factor: 4096 x 1024 is
    // halved to 2048 x 512. Sizes at or under the cap stay as they are, and a side never falls
    // below 1: 5000 x 1 scales by 0.4096, which would leave a height of 0.
    struct Case { int w, h, wantW, wantH; };
    const Case cases[] = {
        {4096, 1024, 2048, 512},
        {1000, 1, 1000, 1},
        {5000, 1, 2048, 1},      // the height would truncate to 0
        {2048, 16, 2048, 16},
        {300, 4001, 153, 2048},  // truncating, not rounding (153.6)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Each pass overwrites t.png and adds another asset to the same model, so the checks use
        // the returned asset and not the document's list.
        const TextureAsset asset = model.loadTexture(png(QStringLiteral("t.png"), c.w, c.h));
        EXPECT_EQ(asset.image.width(), c.wantW);
        EXPECT_EQ(asset.image.height(), c.wantH);
        EXPECT_EQ(asset.image.image().format(), Bitmap::format);
        // One colour fills the whole source, so scaling must leave it unchanged. With a height of
        // 1 the middle row is 1 / 2 = 0, which is still inside the image.
        EXPECT_EQ(asset.image.image().pixelColor(c.wantW / 2, c.wantH / 2), QColor(200, 40, 10));
    }
}

TEST_F(EditorTexturesTest, LoadAppendsOneAssetInOneStep)
{
    const TextureAsset first = model.loadTexture(png(QStringLiteral("Paper Scan.png"), 8, 8));
    EXPECT_EQ(first.name, QStringLiteral("Paper Scan"));
    EXPECT_EQ(steps(), 1);
    // The oldest undo entry holds the state before the first load, where the asset list is absent,
    // not merely empty.
    EXPECT_TRUE(model.undoStack().constFirst().textureAssets == std::nullopt);

    const TextureAsset second = model.loadTexture(png(QStringLiteral("worn.print.v2.png"), 4, 4));
    EXPECT_EQ(second.name, QStringLiteral("worn.print.v2"));  // only the last extension goes
    // A name passed in replaces the one taken from the file.
    const TextureAsset third = model.loadTexture(png(QStringLiteral("x.png"), 4, 4), QStringLiteral("Given"));
    EXPECT_EQ(third.name, QStringLiteral("Given"));

    EXPECT_EQ(steps(), 3);
    const QList<TextureAsset> assets = model.document().textures();
    ASSERT_EQ(assets.size(), 3);
    // The returned asset must equal the stored one, id included, since callers build material
    // references from that id.
    EXPECT_EQ(assets[0], first);
    EXPECT_EQ(assets[2], third);
    EXPECT_NE(first.id, second.id);
}

TEST_F(EditorTexturesTest, LoadOfAnUnreadableFileThrowsAndChangesNothing)
{
    // The file exists and opens, so the load gets as far as decoding; it is closed first so that
    // its bytes are on disk by then.
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    const QuorlDocument before = model.document();

    // A file that is no picture says so in the reader's words; one that cannot be opened in the
    // system's.
    const std::pair<QString, QString> cases[] = {
        {text.fileName(), QStringLiteral("Couldn't read image notes.txt. \u201cnotes.txt\u201d can\u2019t be read as a picture: "
                                         "unsupported image format.")},
        {dir.filePath(QStringLiteral("missing.png")),
         QStringLiteral("Couldn't read image missing.png. Couldn\u2019t open \u201cmissing.png\u201d: No such file or directory.")},
    };
    for (const auto &[path, refusal] : cases) {
        // The catch sits inside the loop so that both files are tried; the failure line is reached
        // only when the load throws nothing.
        try {
            model.loadTexture(path);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), refusal);
        }
    }
    // Compared after both refusals: neither may leave an undo step or a half-added asset behind.
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(model.document(), before);
}

TEST_F(EditorTexturesTest, PanelLoadsAndAppliesToTheSelectionInTwoSteps)
{
    // B stays unselected to show that the panel's texture reaches the selection and nothing else.
    setLayers({shape(QStringLiteral("A")), shape(QStringLiteral("B")), shape(QStringLiteral("C"))});
    select({QStringLiteral("A"), QStringLiteral("C")});
    ui.openChoice = QStringList{png(QStringLiteral("grit.png"), 16, 16)};

    model.loadTextureWithPanel();

    ASSERT_EQ(ui.openPanels.size(), 1);
    EXPECT_FALSE(ui.openPanels[0].second);  // one file
    EXPECT_TRUE(ui.openPanels[0].first.contains(QStringLiteral("png")));
    EXPECT_EQ(ui.openMessage, QStringLiteral("Choose a texture image \u2014 paper, grunge, halftone, a scan of a worn print\u2026"));
    // One step for the load and one for the apply, so undoing once takes the texture off the
    // layers but keeps the asset.
    EXPECT_EQ(steps(), 2);
    ASSERT_EQ(model.document().textures().size(), 1);
    const QString ref = uuidText(model.document().textures()[0].id);
    EXPECT_EQ(named(QStringLiteral("A"))->material->texture, ref);
    EXPECT_EQ(named(QStringLiteral("C"))->material->texture, ref);
    EXPECT_EQ(named(QStringLiteral("A"))->material->threshold, 0.35);
    EXPECT_FALSE(named(QStringLiteral("B"))->material);
}

TEST_F(EditorTexturesTest, PanelWithoutSelectionOnlyAddsTheAsset)
{
    setLayers({shape(QStringLiteral("A"))});
    ui.openChoice = QStringList{png(QStringLiteral("grit.png"), 16, 16)};
    model.loadTextureWithPanel();
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(model.document().textures().size(), 1);
    EXPECT_FALSE(named(QStringLiteral("A"))->material);
}

TEST_F(EditorTexturesTest, PanelCancelOrErrorAppliesNothing)
{
    setLayers({shape(QStringLiteral("A"))});
    // With A selected, a texture applied by mistake would show up as a material on it.
    select({QStringLiteral("A")});

    // openChoice is still nullopt here, the cancelled panel. The empty list below is a separate
    // answer, and both must end without an alert.
    model.loadTextureWithPanel();  // cancelled
    ui.openChoice = QStringList();     // confirmed with nothing chosen
    model.loadTextureWithPanel();
    EXPECT_TRUE(ui.alerts.isEmpty());

    // Through the panel a failed load becomes an alert with the same wording as the error
    // loadTexture() throws, and the apply doesn't follow.
    ui.openChoice = QStringList{dir.filePath(QStringLiteral("gone.png"))};
    model.loadTextureWithPanel();
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read image gone.png. Couldn\u2019t open \u201cgone.png\u201d: No such file or directory.")});
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(named(QStringLiteral("A"))->material);
}

// ---- applying and removing ----------------------------------------------------------------

TEST_F(EditorTexturesTest, ApplyGivesNewMaterialsTheTexturesThreshold)
{
    // No asset with this id is ever loaded: applyTexture() stores the reference as given, and
    // whatever isn't a built-in name gets the threshold 0.35.
    const QUuid asset = QUuid::createUuid();
    const std::pair<QString, double> cases[] = {
        {QStringLiteral("grain"), 0.12},     {QStringLiteral("speckle"), 0.08},
        {QStringLiteral("grunge"), 0.3},     {QStringLiteral("halftone"), 0.35},
        {QStringLiteral("paper"), 0.15},     {QStringLiteral("scratches"), 0.06},
        {uuidText(asset), 0.35},             {QStringLiteral("no such texture"), 0.35},
    };
    for (const auto &[texture, threshold] : cases) {
        SCOPED_TRACE(texture.toStdString());
        // Puts in a new A without a material on each pass. Otherwise the second texture would meet
        // an existing material, whose threshold is kept. The selection is made again from the new
        // layer's id.
        setLayers({shape(QStringLiteral("A"))});
        select({QStringLiteral("A")});
        model.applyTexture(texture);
        const std::optional<Material> m = named(QStringLiteral("A"))->material;
        ASSERT_TRUE(m);
        EXPECT_EQ(m->texture, texture);
        EXPECT_EQ(m->mode, MaterialMode::distress);
        EXPECT_EQ(m->amount, AnimatableDouble(1.0));
        EXPECT_EQ(m->scale, 1);
        EXPECT_EQ(m->threshold, threshold);
        EXPECT_EQ(m->softness, 0.18);
        EXPECT_FALSE(m->invert);
        EXPECT_EQ(m->seed, 0);
    }
}

TEST_F(EditorTexturesTest, ApplyToAnExistingMaterialChangesOnlyTheTexture)
{
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    model.applyTexture(QStringLiteral("grunge"));
    Material edited = *named(QStringLiteral("A"))->material;
    // These values differ from what a new material gets, so a reset would be noticed: grunge
    // starts at 0.3 and paper at 0.15, while 0.9 must survive the change.
    edited.threshold = 0.9;
    edited.mode = MaterialMode::overlay;
    edited.amount.keyframes = {{1, 0.5, Easing::linear}};
    model.updateLayer(named(QStringLiteral("A"))->id, std::nullopt, false, [&](Layer &l) { l->material = edited; });

    model.applyTexture(QStringLiteral("paper"));

    Material expected = edited;
    expected.texture = QStringLiteral("paper");
    EXPECT_EQ(*named(QStringLiteral("A"))->material, expected);
    // The two applyTexture() calls take a step each; the updateLayer() between them, given nullopt
    // as its second argument, takes none.
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorTexturesTest, ApplyAndRemoveActOnTheTopLevelSelectionInOneStep)
{
    Layer inner = shape(QStringLiteral("Inner"));
    // Inner starts with a material of its own, so the test can tell "left alone" from both
    // "overwritten" and "removed".
    inner->material = Material(QStringLiteral("grain"), MaterialMode::multiply);
    Layer g(LayerKind::group, QStringLiteral("G"));
    g->outTime = 10;
    g->children = {inner};
    setLayers({g, shape(QStringLiteral("B")), shape(QStringLiteral("C"))});
    // Inner is selected along with its group G. Only the topmost selected layers count, so G
    // stands for it and Inner is skipped.
    select({QStringLiteral("G"), QStringLiteral("Inner"), QStringLiteral("B")});

    model.applyTexture(QStringLiteral("halftone"));
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(named(QStringLiteral("G"))->material->texture, QStringLiteral("halftone"));
    EXPECT_EQ(named(QStringLiteral("B"))->material->texture, QStringLiteral("halftone"));
    EXPECT_EQ(named(QStringLiteral("Inner"))->material->texture, QStringLiteral("grain"));  // under a selected group
    EXPECT_FALSE(named(QStringLiteral("C"))->material);

    // The selection still holds after the apply, so this acts on the same G and B.
    model.removeMaterial();
    EXPECT_EQ(steps(), 2);
    EXPECT_FALSE(named(QStringLiteral("G"))->material);
    EXPECT_FALSE(named(QStringLiteral("B"))->material);
    EXPECT_TRUE(named(QStringLiteral("Inner"))->material);  // descendants keep theirs
}

TEST_F(EditorTexturesTest, ApplyAndRemoveWithNothingSelectedTakeNoStep)
{
    setLayers({shape(QStringLiteral("A"))});
    model.applyTexture(QStringLiteral("grain"));
    model.removeMaterial();
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(named(QStringLiteral("A"))->material);
}

// ---- deleting --------------------------------------------------------------------------------

TEST_F(EditorTexturesTest, DeletingTheOnlyAssetLeavesTheListAbsent)
{
    const TextureAsset asset = model.loadTexture(png(QStringLiteral("a.png"), 4, 4));
    model.deleteTexture(asset.id);
    EXPECT_EQ(steps(), 2);
    // Removing the last asset resets the optional list instead of leaving it empty, and so its key
    // isn't written to the document either.
    EXPECT_FALSE(model.document().textureAssets);
    EXPECT_FALSE(writeDocument(model.document()).contains("textureAssets"));
}

TEST_F(EditorTexturesTest, DeletingAnUnknownIdStillTakesAStep)
{
    const TextureAsset asset = model.loadTexture(png(QStringLiteral("a.png"), 4, 4));
    const QuorlDocument before = model.document();
    model.deleteTexture(QUuid::createUuid());
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(model.document(), before);
    // Undo takes back the deletion that changed nothing, not the load before it, so the asset is
    // still there.
    model.undo();
    EXPECT_EQ(model.document().textures(), QList<TextureAsset>{asset});
}

TEST_F(EditorTexturesTest, DeletingClearsReferencesOnEveryArtboardAtEveryDepth)
{
    const TextureAsset gone = model.loadTexture(png(QStringLiteral("gone.png"), 4, 4));
    const TextureAsset kept = model.loadTexture(png(QStringLiteral("kept.png"), 4, 4));
    auto textured = [](const QString &name, const QString &ref) {
        Layer l = shape(name);
        l->material = Material(ref, MaterialMode::distress);
        return l;
    };
    Layer nested = textured(QStringLiteral("Nested"), uuidText(gone.id));
    Layer g(LayerKind::group, QStringLiteral("G"));
    g->outTime = 10;
    // Kept sits beside Nested in the same group, so clearing one must not touch its sibling.
    g->children = {nested, textured(QStringLiteral("Kept"), uuidText(kept.id))};
    // A reference in lower case names the same asset for the texture lookup.
    Layer lower = textured(QStringLiteral("Lower"), uuidText(gone.id).toLower());
    Layer builtin = textured(QStringLiteral("Builtin"), QStringLiteral("grain"));
    // Sets up both artboards without a step, which leaves 3 in the count below: two loads and one
    // deletion.
    model.mutateDocument([&](QuorlDocument &d) {
        d.layers() = {g, lower, builtin};
        Artboard other;
        other.name = QStringLiteral("Artboard 2");
        other.layers = {textured(QStringLiteral("Elsewhere"), uuidText(gone.id))};
        d.artboards.append(other);
    });

    model.deleteTexture(gone.id);

    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(model.document().textures(), QList<TextureAsset>{kept});
    // The whole material goes, not just its texture reference. Materials that name the other asset
    // or a built-in texture stay.
    EXPECT_FALSE(named(QStringLiteral("Nested"))->material);
    EXPECT_FALSE(named(QStringLiteral("Lower"))->material);
    EXPECT_EQ(named(QStringLiteral("Kept"))->material->texture, uuidText(kept.id));
    EXPECT_EQ(named(QStringLiteral("Builtin"))->material->texture, QStringLiteral("grain"));
    EXPECT_FALSE(model.document().artboards[1].layers[0]->material);
}
