#include "agent_test_support.h"

#include "../pdf/pdf_writer.h"

#include "editor/part_drive.h"
#include "sound/sound_file.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace quorl::test {
namespace {

class MediaTools : public AgentFixture {
protected:
    QString png(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString p = path(name);
        EXPECT_TRUE(image.save(p, "PNG"));
        return p;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Pages whose one rectangle is 10, 20, 30 … points wide, so a placed page tells its number.
    QString pdf(const QString &name, int pages)
    {
        QList<TestPage> list;
        for (int k = 1; k <= pages; ++k)
            list.append(TestPage{"0 0 " + QByteArray::number(10 * k) + " 10 re f"});
        return file(name, makePdf(list));
    }
    QString movie(const QString &name)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            return {};
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x32:rate=30:duration=0.5", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", path(name)});
        return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 ? path(name) : QString();
    }
    QJsonObject place(const QJsonObject &args) { return ok(QStringLiteral("place_media"), args).toObject(); }
    Layer placed(const QJsonObject &result) const
    {
        return model.layer(*parseUuid(result.value(QStringLiteral("id")).toString())).value_or(Layer());
    }
};

TEST_F(MediaTools, PictureIsScaledToTheWidthAndMovedToItsEdges)
{
    const QString wide = png(QStringLiteral("wide.png"), 1200, 600);
    const QJsonObject result = place({{"path", wide}, {"width", 300}, {"x", 10}, {"y", 20}});
    const Layer l = placed(result);
    EXPECT_EQ(l->kind, LayerKind::raster);
    EXPECT_EQ(l->name, QStringLiteral("wide"));
    EXPECT_EQ(l->transform.scale->base, QSizeF(0.25, 0.25));  // the fit scale replaced
    const QRectF bounds = *model.document().worldBounds(l->id, model.currentTime(), false);
    EXPECT_NEAR(bounds.left(), 10, 1e-9);
    EXPECT_NEAR(bounds.top(), 20, 1e-9);
    EXPECT_NEAR(bounds.width(), 300, 1e-9);
    EXPECT_EQ(result.value(QStringLiteral("name")).toString(), QStringLiteral("wide"));
    EXPECT_NEAR(result.value(QStringLiteral("bounds")).toObject().value(QStringLiteral("x")).toDouble(), 10, 1e-9);

    // Scaling and moving join the placement's one step.
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// A picture placed while a person scrubs the document's width lands on the document as its history
// holds it, centred and fitted as without the gesture: reading the file made the call wait, and
// after its wait it still sees the document without the gesture, which then goes on over it.
TEST_F(MediaTools, APicturePlacedDuringAGestureLandsOnTheDocumentWithoutIt)
{
    const QString p = png(QStringLiteral("small.png"), 100, 50);
    const auto width = [](const QuorlDocument &d) { return std::optional(d.width); };
    const auto putWidth = [](QuorlDocument &d, const double &w) { d.width = w; };
    auto drive = std::make_shared<PartDrive<double, double>>(DriveKind::artboardSetting, width, putWidth, putWidth);
    const double was = model.document().width;
    model.beginGesture(drive);
    ASSERT_TRUE(drive->aim(2 * was));
    ASSERT_TRUE(model.stepGesture(drive.get()));
    const Layer l = placed(place({{"path", p}}));
    EXPECT_EQ(l->transform.position.base, QPointF(was / 2, model.document().height / 2)) << "centred on the document without the gesture";
    QCoreApplication::processEvents();
    EXPECT_EQ(model.document().width, 2 * was) << "the gesture goes on over the placement";
    model.endGesture(drive.get());
    EXPECT_EQ(steps(), 2) << "the placement's step, then the gesture's";
}

TEST_F(MediaTools, OneEdgeMovesAloneAndNullCountsAsGivenButMovesNothing)
{
    const QString p = png(QStringLiteral("small.png"), 100, 50);
    const Layer centred = placed(place({{"path", p}}));
    const QRectF before = *model.document().worldBounds(centred->id, 0, false);

    const Layer left = placed(place({{"path", p}, {"x", 0}}));
    const QRectF moved = *model.document().worldBounds(left->id, 0, false);
    EXPECT_EQ(moved.left(), 0);
    EXPECT_EQ(moved.top(), before.top());

    const Layer untouched = placed(place({{"path", p}, {"x", QJsonValue::Null}}));
    EXPECT_EQ(*model.document().worldBounds(untouched->id, 0, false), before);
}

TEST_F(MediaTools, FittingTheDocumentToAPictureCanBeUndoneStepByStep)
{
    const QString p = png(QStringLiteral("poster.png"), 640, 480);
    place({{"path", p}, {"fit_document", true}});
    EXPECT_EQ(QSizeF(model.document().width, model.document().height), QSizeF(640, 480));
    ASSERT_EQ(model.document().layers().size(), 1);

    model.undo();  // the picture goes, the new size stays
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_EQ(model.document().width, 640);
    model.undo();  // the resize has a step of its own
    EXPECT_EQ(QSizeF(model.document().width, model.document().height), QSizeF(1080, 1350));
}

TEST_F(MediaTools, StartMovesThePlayheadButNotThePicture)
{
    model.setMode(WorkspaceMode::motion);
    const Layer l = placed(place({{"path", png(QStringLiteral("a.png"), 10, 10)}, {"start", 2.5}}));
    EXPECT_EQ(model.playhead(), 2.5);
    EXPECT_EQ(l->inTime, 0);
}

TEST_F(MediaTools, TheRouteFollowsTheBytesNotTheName)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray pngBytes;
    {
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QByteArray pdfBytes = makePdf({TestPage{"0 0 10 10 re f"}});
    const struct {
        const char *name;
        QByteArray bytes;
        LayerKind kind;
    } cases[] = {
        {"picture.pdf", pngBytes, LayerKind::raster},  // a PNG does not become a PDF by its name
        {"picture.wav", pngBytes, LayerKind::raster},  // nor a sound
        {"page.bin", pdfBytes, LayerKind::group},      // a PDF needs no extension
        {"PAGE.PDF", pdfBytes, LayerKind::group},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = file(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(placed(place({{"path", p}}))->kind, c.kind);
    }
}

// An empty file's bytes say nothing, so its name tells what it was meant to be, and the refusal
// is that kind's own, not a picture's; the document is untouched.
TEST_F(MediaTools, AnEmptyFileIsRefusedAsWhatItsNameSays)
{
    const QString sound = file(QStringLiteral("empty.wav"), {});
    const QString soundCommandSays = error(QStringLiteral("set_soundtrack"), {{"path", sound}});
    ASSERT_FALSE(soundCommandSays.isEmpty());
    const struct {
        QString path;
        QString says;
    } cases[] = {
        {sound, soundCommandSays},
        {file(QStringLiteral("empty.mp4"), {}), QStringLiteral("Couldn't read movie empty.mp4.")},
        {file(QStringLiteral("empty.pdf"), {}), QStringLiteral("Couldn't read empty.pdf as a PDF.")},
        {file(QStringLiteral("empty.png"), {}),
         QStringLiteral("Couldn't read image empty.png. \u201cempty.png\u201d can\u2019t be read as a picture: unable to read "
                        "image data.")},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", c.path}}), c.says);
        EXPECT_EQ(model.document(), before);
    }
    EXPECT_EQ(steps(), 0);
}

TEST_F(MediaTools, APdfPageNumberIsTruncated)
{
    const QString p = pdf(QStringLiteral("three.pdf"), 3);
    const struct {
        QJsonValue page;
        double width;  // of the page's rectangle
    } cases[] = {{QJsonValue(2.7), 20}, {QJsonValue(QStringLiteral("3")), 30}, {QJsonValue(), 10}};
    for (const auto &c : cases) {
        QJsonObject args{{"path", p}};
        if (!c.page.isUndefined())
            args.insert(QStringLiteral("page"), c.page);
        const Layer group = placed(place(args));
        EXPECT_NEAR(model.document().worldBounds(group->id, 0, false)->width(), c.width, 1e-6);
    }
}

TEST_F(MediaTools, APlacedPdfPageCutShortSaysSoInItsResult)
{
    const QJsonObject cut = place({{"path", file(QStringLiteral("Ring.pdf"), formRingPdf(1, 2))}});
    EXPECT_EQ(cut.value(QStringLiteral("notice")).toString(),
              QStringLiteral("Page 1 of Ring.pdf has more than 10,035 layers: only its first 10,035 were imported."));
    EXPECT_EQ(placed(cut)->children.size(), 10'035);
    EXPECT_FALSE(place({{"path", pdf(QStringLiteral("one.pdf"), 1)}}).contains(QStringLiteral("notice")));
}

// A page that spent its work budget before drawing anything is refused with the budget's reason
// after the usual sentence, not as a page that merely has nothing on it.
TEST_F(MediaTools, APdfPagePastItsWorkBudgetIsRefusedSayingSo)
{
    const QuorlDocument before = model.document();
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", file(QStringLiteral("Work.pdf"), pastTheWorkBudgetPdf())}}),
              QStringLiteral("Work.pdf has nothing to place on page 1. Page 1 of Work.pdf needs more than its work budget "
                             "of 24,000,000 units (one for each token of content): only what it drew before was imported."));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);
}

TEST_F(MediaTools, FailuresSayWhatIsWrong)
{
    const QString missing = path(QStringLiteral("gone.png"));
    const QuorlDocument before = model.document();
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", missing}, {"start", 4}}), QStringLiteral("No file at ") + missing);
    EXPECT_EQ(error(QStringLiteral("place_media"), {}), QStringLiteral("path is required (string)."));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(model.playhead(), 0);

    const QString junk = file(QStringLiteral("junk.png"), "not a picture");
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", junk}, {"fit_document", true}}),
              QStringLiteral("Couldn't read image junk.png. \u201cjunk.png\u201d can\u2019t be read as a picture: unable to read image "
                             "data."));
    // One past a limit says which, after the same sentence.
    const QString deep = file(QStringLiteral("deep.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\">" + QByteArray("<g>").repeated(5000)
                                                              + QByteArray("</g>").repeated(5000) + "</svg>");
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", deep}}),
              QStringLiteral("Couldn't read image deep.svg. \u201cdeep.svg\u201d nests its elements more than 2,048 deep, the most an "
                             "SVG read as a picture may nest them."));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), 0);

    // A bad width comes after the placement, which stays.
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", png(QStringLiteral("b.png"), 10, 10)}, {"width", "wide"}}),
              QStringLiteral("width must be a number."));
    EXPECT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(steps(), 1);

    // A picture that would pass the document's image budget beside the one placed: refused with
    // the budget's message, the document keeping its size though fitting was asked for.
    const quint64 budget = 100 * 100 * 4;
    model.setImageBudget(budget);
    const QuorlDocument placed = model.document();
    EXPECT_EQ(error(QStringLiteral("place_media"), {{"path", png(QStringLiteral("large.png"), 100, 100)}, {"fit_document", true}}),
              QStringLiteral("Couldn't read image large.png. T") + PixelBudget::exceededMessage(budget).mid(1) + u'.');
    EXPECT_EQ(model.document(), placed);
    EXPECT_EQ(steps(), 1);
}

TEST_F(MediaTools, MoviesStartAtThePlayheadAndFittingCanBeUndone)
{
    const QString clip = movie(QStringLiteral("clip.mp4"));
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot make the test movie";
    model.setMode(WorkspaceMode::motion);

    const Layer early = placed(place({{"path", clip}, {"start", -3}}));
    EXPECT_EQ(early->kind, LayerKind::video);
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(early->inTime, 0);

    // Fitting puts the playhead back to 0 whatever start said, and the resize is undoable.
    const Layer fitted = placed(place({{"path", clip}, {"start", 4}, {"fit_document", true}}));
    EXPECT_EQ(fitted->inTime, 0);
    EXPECT_EQ(QSizeF(model.document().width, model.document().height), QSizeF(64, 32));
    EXPECT_EQ(model.document().duration, 1);
    model.undo();
    EXPECT_EQ(model.document().layers().size(), 1);
    EXPECT_EQ(model.document().width, 64);
    model.undo();
    EXPECT_EQ(QSizeF(model.document().width, model.document().height), QSizeF(1080, 1350));
    EXPECT_EQ(model.document().duration, 10);
}

// Matroska's bytes tell only that they are Matroska, not whether it holds a movie or sound: its
// name says which, and a movie in it is placed as one, not refused as a picture.
TEST_F(MediaTools, AMovieInMatroskaIsPlacedAsAMovie)
{
    const QString clip = movie(QStringLiteral("clip.mkv"));
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot make the test movie";
    const Layer layer = placed(place({{"path", clip}}));
    EXPECT_EQ(layer->kind, LayerKind::video);
    ASSERT_TRUE(layer->video);
    EXPECT_EQ(layer->video->naturalSize, QSizeF(64, 32));
}

}  // namespace
}  // namespace quorl::test
