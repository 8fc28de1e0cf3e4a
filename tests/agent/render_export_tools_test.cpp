/*
 * Drives the render, export and save_document tools through the agent's call entry and compares
 * what comes back: picture sizes and pixels, notes, error texts, and the files left on disk. The
 * RenderExportTools fixture shapes the document and unpacks a render result into an image and its
 * note. FullDiskWrites builds on it and runs the same four writes twice, once with a forced commit
 * failure and once on a tiny mounted file system. Several tests also check that the undo count,
 * active artboard or playhead is unchanged afterwards.
 */
#include "agent_test_support.h"

#include "editor/demo_scene.h"
#include "model/local_file.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace quorl::test {
namespace {

class RenderExportTools : public AgentFixture {
protected:
    // A small document with two artboards of different backgrounds.
    void smallDocument(double width = 100, double height = 50)
    {
        // Red for the first artboard and blue for the second let a test tell from a single pixel
        // which one was drawn. The size belongs to the document, so both artboards share it and
        // only name and colour differ.
        model.mutateDocument([&](QuorlDocument &d) {
            d.width = width;
            d.height = height;
            d.artboards[0].background = RGBA(1, 0, 0, 1);
            Artboard second;
            second.name = QStringLiteral("Second");
            second.background = RGBA(0, 0, 1, 1);
            d.artboards.append(second);
        });
    }

    // The PNG of a render call and its note, through the MCP result form.
    struct Rendered {
        // A null image if the bytes did not decode as PNG, so a size check on it fails plainly.
        QImage image;
        QString note;
    };
    Rendered render(const QJsonObject &args)
    {
        // These checks are EXPECT because gtest's ASSERT macros can only leave a function that
        // returns void. After a failed call the helper carries on: a missing content entry reads
        // as an empty object and ends as a null image.
        const CallResult r = call(QStringLiteral("render"), args);
        EXPECT_FALSE(r.isError()) << r.text().toStdString();
        const QJsonArray content = r.content();
        // Two entries in a fixed order: the image first, then the text that becomes the note.
        EXPECT_EQ(content.size(), 2);
        const QJsonObject image = content.at(0).toObject();
        EXPECT_EQ(image.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        EXPECT_EQ(image.value(QStringLiteral("mimeType")).toString(), QStringLiteral("image/png"));
        const QByteArray png = QByteArray::fromBase64(image.value(QStringLiteral("data")).toString().toLatin1());
        return {QImage::fromData(png, "PNG"), r.text()};
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a comparison with expected content fails
        // without a separate check.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// ---- render -----------------------------------------------------------------------------------

TEST_F(RenderExportTools, RenderFitsMaxSizeAndNotesWhatItDrew)
{
    // With no arguments the longer side is held to 1024: 1080 × 1024 ÷ 1350 = 819.2, which gives
    // 819. No time was passed either, so the note says "as designed, before motion" and not "at
    // t=".
    const Rendered plain = render({});
    EXPECT_EQ(plain.image.size(), QSize(819, 1024));  // 1080 × 1350 at 1024 ÷ 1350
    EXPECT_EQ(plain.note, QStringLiteral("819×1024 px as designed, before motion (Artboard 1, 1080×1350)"));

    // The odd width shows which number is used where: 4 × 100.6 = 402.4 gives 402 pixels, while 4
    // × 100 would give 400. The note cuts the canvas width to 100; rounding would print 101.
    smallDocument(100.6, 50);
    // Never more than four times the canvas, however large max_size is.
    const Rendered capped = render(parse(R"({"max_size": 100000, "time": 2})"));
    EXPECT_EQ(capped.image.size(), QSize(402, 200));
    EXPECT_EQ(capped.note, QStringLiteral("402×200 px at t=2.00s (Artboard 1, 100×50)"));
    EXPECT_EQ(steps(), 0);
}

// A max_size of 0 draws at scale 0 and a negative one at that negative scale: either way the
// picture is one pixel (the demo poster's arcs and type drawn at that scale).
TEST_F(RenderExportTools, RenderAtMaxSizeZeroOrBelowGivesOnePixel)
{
    model.mutateDocument([](QuorlDocument &d) { d = DemoScene::make(); });
    for (const char *maxSize : {"0", "-5", "-1e300"}) {
        SCOPED_TRACE(maxSize);
        // The value is pasted in as JSON text, so -1e300 arrives as a real number of that size.
        // The joined bytes live until the end of this statement, long enough for parse to read the
        // pointer.
        const Rendered tiny = render(parse((QByteArray(R"({"max_size": )") + maxSize + "}").constData()));
        EXPECT_EQ(tiny.image.size(), QSize(1, 1));
        EXPECT_EQ(tiny.note, QStringLiteral("1×1 px as designed, before motion (%1, %2×%3)")
                                 .arg(model.document().activeArtboard().name)
                                 .arg(qint64(model.document().width))
                                 .arg(qint64(model.document().height)));
    }
}

TEST_F(RenderExportTools, RenderChoosesTheArtboardOfTheCopyOnly)
{
    smallDocument();
    // The lower-case "second" must find "Second". At max_size 10 the 100×50 canvas becomes 10×5,
    // so pixel (5, 2) lies in the middle, away from the edges.
    const Rendered second = render(parse(R"({"artboard": "second", "max_size": 10})"));
    EXPECT_EQ(second.image.pixelColor(5, 2), QColor(0, 0, 255));
    EXPECT_TRUE(second.note.contains(QStringLiteral("(Second, 100×50)")));
    // The drawn artboard was the second one, yet the user's own choice must stay on the first.
    EXPECT_EQ(model.document().activeIndex, 0);

    // As exported, the artboard argument does not count: nothing is placed, the active one shows.
    const Rendered exported = render(parse(R"({"artboard": "Second", "as_exported": true, "max_size": 10})"));
    // Here the name is spelled exactly, so the red pixel cannot come from a name that failed to
    // match.
    EXPECT_EQ(exported.image.pixelColor(5, 2), QColor(255, 0, 0));

    EXPECT_EQ(error(QStringLiteral("render"), parse(R"({"artboard": "Third"})")),
              QStringLiteral("No artboard Third. Artboards: Artboard 1, Second."));
}

TEST_F(RenderExportTools, RenderArgumentErrors)
{
    // An argument of the wrong type is an error; it does not fall back to the default.
    EXPECT_EQ(error(QStringLiteral("render"), parse(R"({"max_size": "big"})")), QStringLiteral("max_size must be a number."));
    EXPECT_EQ(error(QStringLiteral("render"), parse(R"({"time": [1]})")), QStringLiteral("time must be a number."));
}

TEST_F(RenderExportTools, RenderSavesTheSameBytesOrFailsWithoutAnImage)
{
    smallDocument();
    const QString target = path(QStringLiteral("shot.png"));
    const CallResult r = call(QStringLiteral("render"), QJsonObject{{QStringLiteral("save_to"), target},
                                                                    {QStringLiteral("max_size"), 20}});
    ASSERT_FALSE(r.isError()) << r.text().toStdString();
    // The file is encoded to base64 and compared with the reply's text, so this checks the exact
    // PNG bytes and not just equal pixels.
    EXPECT_EQ(read(target).toBase64(), r.content().at(0).toObject().value(QStringLiteral("data")).toString().toLatin1());

    const QString missing = path(QStringLiteral("no/such/folder/shot.png"));
    const CallResult failed = call(QStringLiteral("render"), QJsonObject{{QStringLiteral("save_to"), missing}});
    EXPECT_TRUE(failed.isError());
    // One entry is the error text alone: when saving fails, the drawn picture is not sent along.
    EXPECT_EQ(failed.content().size(), 1);
    // The message names the file without its folder. What follows the colon is the system's reason
    // and is left open here.
    EXPECT_TRUE(failed.text().startsWith(QStringLiteral("“shot.png” could not be saved: "))) << failed.text().toStdString();
}

// ---- writes that fail -------------------------------------------------------------------------

// The writes of a full disk: each fails with the system's reason (a PDF only with "Couldn't
// write" and its path) and leaves the old file whole.
class FullDiskWrites : public RenderExportTools {
protected:
    struct Row {
        const char *tool;
        const char *file;
        // True if the error text must contain the system's reason; false if it must equal
        // "Couldn't write " and the path.
        bool saysWhy;
    };
    static constexpr Row rows[] = {{"export", "out.png", true},
                                   {"export", "out.pdf", false},
                                   {"export", "out.mp4", true},
                                   {"save_document", "out.quorl", true}};

    // Every write in `folder` fails (`fail` arranges it); nothing but the old files is left.
    void expectEveryWriteFails(const QString &folder, const std::function<void()> &fail)
    {
        // Asked of the C library instead of spelled out, because the wording depends on the system
        // and its locale.
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.file);
            const QString target = QDir(folder).filePath(QString::fromLatin1(row.file));
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // Runs after the old file is in place and right before the call, once for each row, so
            // the failure meets the tool's write and not the set-up.
            fail();
            const CallResult r = call(QString::fromLatin1(row.tool), {{QStringLiteral("path"), target}});
            EXPECT_TRUE(r.isError()) << r.text().toStdString();
            if (row.saysWhy)
                EXPECT_TRUE(r.text().contains(reason)) << r.text().toStdString();
            else
                EXPECT_EQ(r.text(), QStringLiteral("Couldn't write ") + target);
            EXPECT_EQ(read(target), "old");
            // Clears a failure that the call did not use up, which would otherwise hit a later
            // write.
            AtomicFile::failNextCommitForTesting(0);
        }
        QStringList expected;
        for (const Row &row : rows)
            expected << QString::fromLatin1(row.file);
        expected.sort();
        // Hidden and system files are listed too, so a leftover temporary file with a leading dot
        // is caught. The expected names are sorted because entryList sorts by name, while the rows
        // are not in that order.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    }
};

TEST_F(FullDiskWrites, FlushingFailsAtTheEnd)
{
    smallDocument();
    // A short duration keeps the movie row quick, as its frames are encoded before the commit
    // fails.
    model.mutateDocument([](QuorlDocument &d) { d.duration = 0.2; });
    expectEveryWriteFails(dir.path(), [] { AtomicFile::failNextCommitForTesting(ENOSPC); });
}

TEST_F(FullDiskWrites, ARealDiskRunsFull)
{
    // A folder on a file system of 32 KiB (the old files take half of it), where root may mount one.
    QTemporaryDir mountPoint;
    // The user check comes first, so mount is tried only as root. Root may still be refused, for
    // instance in a container, and then the test is skipped as well.
    if (::geteuid() != 0 || ::mount("quorl-full", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                                     "size=32k,mode=0700") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // Noise does not compress: every form of this document is far larger than the disk.
    QImage noise(256, 256, QImage::Format_RGBA8888);
    for (int y = 0; y < noise.height(); ++y) {
        // Each pixel is four bytes, written here as one number. On a little-endian machine the top
        // byte is alpha, and 0xff there keeps every pixel opaque, so the noise in the colours is
        // not lost to transparency.
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    model.mutateDocument([&](QuorlDocument &d) {
        d.width = 256;
        d.height = 256;
        d.duration = 0.2;
        Layer picture(LayerKind::raster, QStringLiteral("Noise"));
        picture->raster = RasterContent{PixelImage(*Bitmap::normalized(noise))};
        picture->transform.position.base = QPointF(128, 128);
        // Later than the 0.2 s duration, so the layer does not end before the movie does.
        picture->outTime = 1;
        d.layers() = {picture};
    });
    // Nothing needs arranging, as the disk itself makes the writes fail. An ASSERT inside the
    // helper leaves only the helper, so the unmount below still runs, and it runs before
    // QTemporaryDir removes the folder.
    expectEveryWriteFails(mountPoint.path(), [] {});
    ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
}

// ---- export: stills ---------------------------------------------------------------------------

TEST_F(RenderExportTools, ExportWritesPngAtScaleTwoWhateverTheExtensionsCase)
{
    smallDocument();
    const QString target = path(QStringLiteral("Frame.PNG"));
    EXPECT_EQ(ok(QStringLiteral("export"), QJsonObject{{QStringLiteral("path"), target}}).toObject(),
              (QJsonObject{{QStringLiteral("exported"), target}}));
    // No scale was given, so the default of 2 turns 100×50 into 200×100.
    EXPECT_EQ(QImage(target, "PNG").size(), QSize(200, 100));

    // Any scale draws, as render's max_size does: one of 0 or less gives a picture of one pixel.
    const struct {
        // Held as a JSON value so that a row can pass text: "-3" is read as the number -3. For
        // 0.0001 the width would be 0.01 pixels, which is raised to 1.
        QJsonValue scale;
        QSize size;
    } scales[] = {{0.5, {50, 25}}, {0, {1, 1}}, {-1, {1, 1}}, {QStringLiteral("-3"), {1, 1}}, {0.0001, {1, 1}}};
    for (const auto &c : scales) {
        SCOPED_TRACE(c.scale.toVariant().toString().toStdString());
        // Every round writes over the same file, which is why exactly one name may be left in the
        // folder at the end.
        ok(QStringLiteral("export"), QJsonObject{{QStringLiteral("path"), target}, {QStringLiteral("scale"), c.scale}});
        EXPECT_EQ(QImage(target, "PNG").size(), c.size);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Frame.PNG")});  // no leftovers
    EXPECT_EQ(steps(), 0);
}

TEST_F(RenderExportTools, ExportRefusesBadPathsAndScalesWithoutWritingAnything)
{
    smallDocument();
    // The a.gif row with a bad time reports the time, so arguments are read before the extension
    // is judged. 1e300 is a valid number and fails only because 100 × 1e300 does not fit a picture
    // size.
    const struct {
        QJsonObject args;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("path is required (string).")},
        {{{QStringLiteral("path"), path(QStringLiteral("a.gif"))}}, QStringLiteral("Use a .png, .pdf, .mp4 or .mov path.")},
        {{{QStringLiteral("path"), path(QStringLiteral("noextension"))}},
         QStringLiteral("Use a .png, .pdf, .mp4 or .mov path.")},
        {{{QStringLiteral("path"), path(QStringLiteral("a.gif"))}, {QStringLiteral("time"), QStringLiteral("x")}},
         QStringLiteral("time must be a number.")},
        {{{QStringLiteral("path"), path(QStringLiteral("a.png"))}, {QStringLiteral("scale"), 1e300}},
         QStringLiteral("scale gives a picture too large to have a size.")},
        {{{QStringLiteral("path"), path(QStringLiteral("a.png"))}, {QStringLiteral("scale"), QStringLiteral("big")}},
         QStringLiteral("scale must be a number.")},
        {{{QStringLiteral("path"), path(QStringLiteral("missing/a.pdf"))}},
         QStringLiteral("Couldn't write ") + path(QStringLiteral("missing/a.pdf"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(error(QStringLiteral("export"), c.args), c.message);
    }
    // Folders are listed too, which shows that the missing parent of a.pdf was not created on the
    // way.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RenderExportTools, ExportPdfDrawsTheTimeAndLeavesThePlayhead)
{
    smallDocument();
    model.setMode(WorkspaceMode::motion);
    // The playhead is at 1 and the export asks for 3, so a playhead moved by the export would show
    // below.
    model.seek(1);
    const QString target = path(QStringLiteral("page.pdf"));
    EXPECT_EQ(ok(QStringLiteral("export"), QJsonObject{{QStringLiteral("path"), target}, {QStringLiteral("time"), 3}}),
              QJsonValue(QJsonObject{{QStringLiteral("exported"), target}}));
    EXPECT_TRUE(read(target).startsWith("%PDF"));
    EXPECT_EQ(model.playhead(), 1);
    EXPECT_EQ(steps(), 0);
}

// ---- export: movies -----------------------------------------------------------------------------

TEST_F(RenderExportTools, ExportMovieCodecFollowsTheExtensionAndExactCodecNames)
{
    // 0.2 s at 10 frames a second makes two frames of 32×32, which keeps seven encodes fast.
    model.mutateDocument([](QuorlDocument &d) {
        d.width = 32;
        d.height = 32;
        d.fps = 10;
        d.duration = 0.2;
    });
    const struct {
        const char *file;
        // nullopt leaves the key out, which is different from sending a JSON null. Without the key
        // .mov gets ProRes (apcn); with a value other than the exact "prores", these rows get
        // H.264 (avc1), even in a .mov.
        std::optional<QJsonValue> codec;
        QByteArray sampleEntry;  // the codec's four-character code in the movie's sample table
    } cases[] = {
        {"a.mp4", std::nullopt, "avc1"},
        {"b.mov", std::nullopt, "apcn"},
        {"c.mov", QJsonValue(QStringLiteral("h264")), "avc1"},
        {"d.m4v", QJsonValue(QStringLiteral("HEVC")), "avc1"},
        {"e.mov", QJsonValue(QJsonValue::Null), "avc1"},  // given, though null: not the extension's choice
        {"g.mov", QJsonValue(7), "avc1"},
        {"f.MP4", QJsonValue(QStringLiteral("prores")), "apcn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString target = path(QString::fromLatin1(c.file));
        QJsonObject args{{QStringLiteral("path"), target}};
        if (c.codec)
            args.insert(QStringLiteral("codec"), *c.codec);
        EXPECT_EQ(ok(QStringLiteral("export"), args).toObject(), (QJsonObject{{QStringLiteral("exported"), target}}));
        const QByteArray movie = read(target);
        // A movie file of this family opens with a box: four bytes of length, then its type, so
        // "ftyp" sits at offset 4.
        EXPECT_EQ(movie.mid(4, 4), QByteArray("ftyp"));
        EXPECT_TRUE(movie.contains(c.sampleEntry));
    }
    EXPECT_EQ(steps(), 0);

    // The same scale that a PNG export refuses with its own message fails here under the video
    // prefix, and no partial file may stay behind.
    const QString failed = error(QStringLiteral("export"), QJsonObject{{QStringLiteral("path"), path(QStringLiteral("z.mp4"))},
                                                                      {QStringLiteral("scale"), 1e300}});
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Video export failed: "))) << failed.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("z.mp4"))));
}

}  // namespace
}  // namespace quorl::test
