// Pictures brought into a document (dropped, placed, loaded as textures, inside a PDF page):
// held to the budget a document is opened within, so that every document saved opens again, and
// decoded off the main thread, with progress and Cancel.

#include "editor_test_support.h"
#include "settle.h"
#include "model/media_error.h"
#include "model/pixel_image.h"
#include "render/memory_guard.h"
#include "../pdf/pdf_writer.h"
#include "../support/child_process.h"
#include "../support/flat_png.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorl;
using namespace quorl::test;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// A picture of one colour, `side` pixels square: `side`² × 4 bytes once decoded.
QString picture(const QTemporaryDir &dir, const char *name, int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// A page showing one picture of `side` pixels square, of one colour, stored with Flate.
QByteArray pageWithPicture(int side)
{
    const QByteArray pixels(qsizetype(side) * side * 3, char(0x40));
    const QByteArray flate = qCompress(pixels, 9).mid(4);  // a zlib stream, as FlateDecode reads
    const QByteArray image = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
        + QByteArray::number(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length "
        + QByteArray::number(flate.size()) + " >>\nstream\n" + flate + "\nendstream";
    return makePdf({TestPage("q 300 0 0 300 100 100 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>")}, {image});
}

}  // namespace

// The budget a document is opened within lowered to 10 MiB (the memory guard's share of a soft
// limit of 40 MiB, set once per process: run in one of its own). Pictures of 4 MiB each: two
// fit, a third does not, whichever way it comes (judged from its header before it is decoded,
// and again as it lands), and one whose header alone tells too much is never decoded. What was
// taken is saved and opens again.
TEST(PlacedImages, AreHeldToTheBudgetADocumentIsOpenedWithin)
{
    if (!inFreshProcess())
        return;
    PrivateSettings::redirect();
    PrivateSettings settings;
    ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("QuorlPlacedImages")));
    QSettings().setValue(QStringLiteral("MemorySoftLimitMB"), 40);
    ASSERT_EQ(MemoryGuard::documentPixelBudget(), quint64(10) << 20);
    const QString beyond = QStringLiteral("the document's images need more than 0.01 GiB of memory once decoded, "
                                          "the most a document may take on this computer.");

    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    QTemporaryDir dir;
    const QString a = picture(dir, "a.png", 1024, qRgb(200, 30, 30));
    const QString b = picture(dir, "b.png", 1024, qRgb(30, 200, 30));
    const QString c = picture(dir, "c.png", 1024, qRgb(30, 30, 200));
    const QString d = picture(dir, "d.png", 1024, qRgb(200, 200, 30));
    const QString large = picture(dir, "large.png", 2048, qRgb(90, 90, 90));
    const QString page = dir.filePath(QStringLiteral("page.pdf"));
    ASSERT_TRUE(writeFile(page, pageWithPicture(1024)));

    // Dropped together: each judged beside those that landed before it; the large one from its
    // header, without decoding it.
    const quint64 decodedBefore = Bitmap::decodings().images;
    await(model.importFiles({a, large}));
    EXPECT_EQ(names(model.document().layers()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn\u2019t place \u201clarge.png\u201d: ") + beyond});
    EXPECT_EQ(Bitmap::decodings().images - decodedBefore, 1u) << "the large picture was decoded";

    // Two placed at once: each fits beside the document as it was when it began, but only one
    // beside the other once it has landed.
    ui.alerts.clear();
    QCoro::Task<> placingB = model.importFiles({b});
    QCoro::Task<> placingC = model.importFiles({c});
    await(std::move(placingB));
    await(std::move(placingC));
    ASSERT_EQ(model.document().layers().size(), 2);
    const QString second = model.document().layers()[1]->name;
    const QString refused = second == QStringLiteral("b") ? QStringLiteral("c.png") : QStringLiteral("b.png");
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn\u2019t place \u201c%1\u201d: ").arg(refused) + beyond});
    const QuorlDocument kept = model.document();
    const qsizetype steps = model.undoStack().size();

    // Every other way in is refused the same, and changes nothing.
    struct Way {
        const char *what;
        std::function<QString()> bring;  // the message it is refused with
        QString expected;
    };
    const Way ways[] = {
        {"placed", [&] { return settle(model.placeImage(d)).error; },
         QStringLiteral("Couldn\u2019t place \u201cd.png\u201d: ") + beyond},
        {"a texture",
         [&] {
             try {
                 model.loadTexture(d);
             } catch (const MediaError &e) {
                 return e.message();
             }
             return QString();
         },
         QStringLiteral("Couldn\u2019t load \u201cd.png\u201d as a texture: ") + beyond},
        {"a PDF page", [&] { return settle(model.placePDF(page, 1)).error; },
         QStringLiteral("Couldn\u2019t import \u201cpage.pdf\u201d: ") + beyond},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_EQ(way.bring(), way.expected);
        EXPECT_EQ(model.document(), kept);
        EXPECT_EQ(model.undoStack().size(), steps);
    }

    // What was taken is saved, and opens again in the same budget.
    const QString saved = dir.filePath(QStringLiteral("kept.quorl"));
    ui.alerts.clear();
    ASSERT_TRUE(await(model.write(saved)));
    EditorModel reopened(time.clocks());
    reopened.setUi(&ui);
    ASSERT_TRUE(await(reopened.load(saved))) << ui.alerts.join(u'\n').toStdString();
    EXPECT_EQ(names(reopened.document().layers()), names(kept.layers()));
    EXPECT_TRUE(ui.alerts.isEmpty());
    settings.end();
}

// A dropped picture far larger than the screen (30000 pixels square: seconds to decode) is
// decoded while the window goes on: timers fire, its progress shows and grows, and Cancel stops
// it, leaving the document as it was.
TEST(PlacedImages, ADroppedPictureIsDecodedWhileTheWindowGoesOnAndCancelLeavesTheDocument)
{
    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    model.setImageBudget(quint64(1) << 30);
    QTemporaryDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(writeFile(huge, flatPng(30000, 30000, qRgb(20, 120, 220))));
    model.mutateDocument([](QuorlDocument &d) { d.layers().append(shape(QStringLiteral("Square"))); });
    const QuorlDocument before = model.document();

    QCoro::Task<> dropping = model.importFiles({huge});
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(10);
    // The progress is polled ten times a second: once it has moved, the picture is being read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.importProgress().value_or(0) > 0 || !model.importProgress(); }, patience));
    EXPECT_TRUE(model.importProgress()) << "the picture was placed before the window went on";
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(model.document(), before);

    model.cancelImport();
    await(std::move(dropping));
    EXPECT_EQ(model.document(), before);
    EXPECT_TRUE(model.undoStack().isEmpty());
    EXPECT_FALSE(model.importProgress());
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
}
