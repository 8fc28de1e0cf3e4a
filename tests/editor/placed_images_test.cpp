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
#include "../support/fifo.h"
#include "../support/flat_png.h"
#include "../support/png_writer.h"

#include <QClipboard>
#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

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
    const QString beyond = QStringLiteral("The document's images need more than 0.01 GiB of memory once decoded, "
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
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read image large.png. ") + beyond});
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
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read image %1. ").arg(refused) + beyond});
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
         QStringLiteral("Couldn't read image d.png. ") + beyond},
        {"a texture",
         [&] {
             try {
                 model.loadTexture(d);
             } catch (const MediaError &e) {
                 return e.message();
             }
             return QString();
         },
         QStringLiteral("Couldn't read image d.png. ") + beyond},
        {"a PDF page", [&] { return settle(model.placePDF(page, 1)).error; },
         QStringLiteral("Couldn\u2019t import \u201cpage.pdf\u201d: ") + beyond.at(0).toLower() + beyond.mid(1)},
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

namespace {

// An SVG `side` points square holding a blue square, and whatever `more` adds inside it.
QByteArray svg(int side, const QByteArray &more = {})
{
    const QByteArray n = QByteArray::number(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + n
        + "\" height=\"" + n + "\"><rect width=\"" + n + "\" height=\"" + n + "\" fill=\"#1e50c8\"/>" + more + "</svg>";
}

// An image element showing these bytes, or the file at this path.
QByteArray shown(const QByteArray &href) { return "<image width=\"32\" height=\"32\" xlink:href=\"" + href + "\"/>"; }
QByteArray held(const QByteArray &bytes, const char *type = "image/png")
{
    return shown(QByteArray("data:") + type + ";base64," + bytes.toBase64());
}

// A billion laughs: a few hundred bytes whose entities expand to 3 GB of text.
QByteArray laughs()
{
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    return dtd + "]>" + svg(64, "<text>&l9;</text>");
}

}  // namespace

// SVGs are read as pictures, held to the budget beside the document's images together with the
// pictures they hold (decoded as they are read, whatever size the SVG is drawn at) and what their
// reader holds parsed, and refused with the budget's reason; one past what an SVG may hold, with
// that bound's. One that shows a picture from another file is refused without opening it: that
// file may be a pipe that would hold the read for good.
TEST(PlacedImages, AnSvgIsHeldToTheBudgetWithThePicturesItHoldsAndOpensNoOtherFile)
{
    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    constexpr quint64 budget = 5 << 20;
    model.setImageBudget(budget);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A read wrongly stuck on the pipe ends once the test has failed.
    const auto unstick = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    // 4 MiB of the 5 taken by a picture already placed.
    await(model.placeImage(picture(dir, "photo.png", 1024, qRgb(200, 30, 30))));
    QImage square(1024, 1024, QImage::Format_RGB32);
    square.fill(qRgb(30, 200, 30));
    const QByteArray squarePng = Bitmap::pngData(square);
    const QString exceeded = PixelBudget::exceededMessage(budget);
    const QString beyond = exceeded.at(0).toUpper() + exceeded.mid(1) + u'.';

    struct Case {
        const char *file;
        QByteArray content;
        QString refusal;  // empty: it lands
    };
    const Case cases[] = {
        {"small.svg", svg(64), {}},
        {"small held.svg", svg(64, held(Bitmap::pngData(QImage(16, 16, QImage::Format_RGB32)))), {}},
        // Drawn at the cap, 8192 pixels square.
        {"vast.svg", svg(60000), QStringLiteral("Couldn't read image vast.svg. ") + beyond},
        // Small, holding a picture of 4 MiB beside the one placed.
        {"holding.svg", svg(64, held(squarePng)), QStringLiteral("Couldn't read image holding.svg. ") + beyond},
        // The same inside an SVG it holds.
        {"nested.svg", svg(64, held(svg(64, held(squarePng)), "image/svg+xml")),
         QStringLiteral("Couldn't read image nested.svg. ") + beyond},
        {"pointing.svg", svg(64, shown(QFile::encodeName(pipe))),
         QStringLiteral("Couldn't read image pointing.svg. \u201cpointing.svg\u201d shows pictures kept in other files, or "
                        "compressed inside it, which are not read.")},
        {"nested pointing.svg", svg(64, held(svg(64, shown(QFile::encodeName(pipe))), "image/svg+xml")),
         QStringLiteral("Couldn't read image nested pointing.svg. \u201cnested pointing.svg\u201d shows pictures kept in other "
                        "files, or compressed inside it, which are not read.")},
        {"laughs.svg", laughs(),
         QStringLiteral("Couldn't read image laughs.svg. \u201claughs.svg\u201d holds more than 32 MiB of SVG text, its entities "
                        "expanded and the pictures it holds included, the most an SVG read as a picture may hold.")},
        // Small once drawn, but its reader holds a few MiB parsed.
        {"many.svg", svg(64, QByteArray("<rect width=\"1\" height=\"1\"/>").repeated(2000)),
         QStringLiteral("Couldn't read image many.svg. ") + beyond},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = dir.filePath(QString::fromUtf8(c.file));
        ASSERT_TRUE(writeFile(file, c.content));
        const QuorlDocument before = model.document();
        const Settled<QUuid> placed = settle(model.placeImage(file));
        EXPECT_EQ(placed.error, c.refusal);
        if (c.refusal.isEmpty()) {
            ASSERT_EQ(model.document().layers().size(), before.layers().size() + 1);
            EXPECT_EQ(model.document().layers().last()->raster->image.width(), 64);
            model.undo();
        } else {
            EXPECT_EQ(model.document(), before);
        }
    }

    // Bytes (a document's image, a pasted picture) are never read as an SVG, which would open
    // the pipe: on a worker, so that a read wrongly stuck fails the test rather than holding it.
    const QByteArray pointing = svg(64, shown(QFile::encodeName(pipe)));
    QFuture<bool> read = QtConcurrent::run([pointing] {
        return !Bitmap::claim(pointing).size.isValid() && !Bitmap::decode(pointing) && !Bitmap::loadImageData(pointing);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.isFinished(); }, patience)) << "a read of the bytes opened the pipe";
    EXPECT_TRUE(read.result());
}

namespace {

// A PNG's signature and header: 8-bit samples, `side` pixels square, of the colour type given.
QByteArray pngHead(int side, char colourType)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8;
    header[9] = colourType;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
}

// A palette picture `side` pixels square as its header tells, read a byte a pixel and whole: past
// what one decode may take from 32768 pixels square. Its data is a few rows.
QByteArray vastPalettePng(int side)
{
    return pngHead(side, 3) + pngChunk("PLTE", QByteArray("\x20\x60\xa0", 3))
        + pngChunk("IDAT", qCompress(QByteArray(4 * (side + 1), '\0')).mid(4)) + pngChunk("IEND", {});
}

// A whole grey picture `side` pixels square, every sample 0: a byte a pixel, but Qt's readers
// refuse what would not fit the allocation limit at four bytes a pixel, the form they may turn it
// into. The rows are deflated by hand (one literal, then matches of 258 bytes a distance of one
// back), as no compressor here takes the stream piece by piece.
QByteArray wholeGreyPng(int side)
{
    const quint64 length = quint64(side) * quint64(side + 1);  // each row's filter byte and samples
    QByteArray stream("\x78\x01", 2);
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](quint32 value, int count) {  // least significant bit first
        bits |= value << held;
        held += count;
        while (held >= 8) {
            stream.append(char(bits & 0xff));
            bits >>= 8;
            held -= 8;
        }
    };
    // A fixed Huffman code goes most significant bit first.
    const auto code = [&](quint32 value, int count) {
        quint32 reversed = 0;
        for (int i = 0; i < count; ++i)
            reversed |= ((value >> i) & 1u) << (count - 1 - i);
        put(reversed, count);
    };
    put(1, 1);                    // the last block
    put(1, 2);                    // fixed codes
    code(0x30, 8);                // the literal 0
    const quint64 matches = (length - 1) / 258;
    for (quint64 i = 0; i < matches; ++i) {
        code(0xc5, 8);            // length 258
        code(0, 5);               // distance 1
    }
    for (quint64 i = 1 + matches * 258; i < length; ++i)
        code(0x30, 8);
    code(0, 7);                   // the end of the block
    if (held > 0)
        put(0, 8 - held);
    QByteArray adler(4, '\0');   // of zeros only: 1, and the count
    qToBigEndian(quint32(((length % 65521) << 16) | 1), adler.data());
    stream += adler;
    return pngHead(side, 0) + pngChunk("IDAT", stream) + pngChunk("IEND", {});
}

// An RGB picture `side` pixels square as its header tells, in 60 bytes: its data ends within the
// first row.
QByteArray shortPng(int side)
{
    const QByteArray png = pngHead(side, 2) + pngChunk("IDAT", qCompress(QByteArray(3 * side + 1, '\x7f')).mid(4).left(15));
    EXPECT_EQ(png.size(), 60);
    return png;
}

// A picture `side` pixels square as its header tells, in 60 bytes, whose decoder stops before it
// runs out of file: on what follows the header (the picture's end, no compressed stream).
QByteArray cutPng(int side, bool ended)
{
    const QByteArray png = ended ? pngHead(side, 2) + pngChunk("IEND", {}) + QByteArray(15, '\0')
                                 : pngHead(side, 2) + pngChunk("IDAT", QByteArray(15, '\xff'));
    EXPECT_EQ(png.size(), 60);
    return png;
}

// A way a picture comes in from a file, answering the message it is refused with.
struct Way {
    const char *what;
    std::function<QString(const QString &)> bring;
};

// Placed, dropped, pasted (the file copied in a file manager) and loaded as a texture.
QList<Way> waysIn(EditorModel &model, FakeUi &ui)
{
    return {
        {"placed", [&](const QString &file) { return settle(model.placeImage(file)).error; }},
        {"dropped",
         [&](const QString &file) {
             ui.alerts.clear();
             await(model.importFiles({file}));
             return ui.alerts.join(u'\n');
         }},
        {"pasted",
         [&](const QString &file) {
             ui.alerts.clear();
             auto *copied = new QMimeData;
             copied->setUrls({QUrl::fromLocalFile(file)});
             QGuiApplication::clipboard()->setMimeData(copied);
             await(model.paste());
             return ui.alerts.join(u'\n');
         }},
        {"a texture",
         [&](const QString &file) {
             try {
                 model.loadTexture(file);
             } catch (const MediaError &e) {
                 return e.message();
             }
             return QString();
         }},
    };
}

}  // namespace

// However a picture comes in (placed, dropped, loaded as a texture, made a new document), one
// that is refused says "Couldn't read image NAME." and then why, in a sentence naming the limit
// it met: each bound of what an SVG read as a picture may hold, a reference to another file, XML
// that is not well formed, a picture that takes more memory to decode than one may, one whose
// file ends before the picture its header tells (whether or not its decoder ran out of file), a
// picture whose data does not decode, a file that is no picture, and a file that cannot be opened.
TEST(PlacedImages, EveryRefusalOfAPictureKeepsItsSentenceAndSaysWhy)
{
    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    QTemporaryDir dir;
    // An SVG holding one that holds one, and so on, `levels` deep.
    const auto nested = [](int levels) {
        QByteArray inner = svg(8);
        for (int i = 0; i < levels; ++i)
            inner = svg(8, held(inner, "image/svg+xml"));
        return inner;
    };
    struct Case {
        const char *file;
        QByteArray content;
        const char *reason;  // after the file's quoted name
        // A file chosen for a new document that decodes as no picture leaves the new black
        // document without a word: it may be neither picture nor movie.
        bool newDocumentSays = true;
    };
    const Case cases[] = {
        {"laughs.svg", laughs(),
         "holds more than 32 MiB of SVG text, its entities expanded and the pictures it holds included, the most an SVG read "
         "as a picture may hold."},
        {"elements.svg", svg(8, QByteArray("<g/>").repeated(100'000)),
         "has more than 100,000 elements, the most an SVG read as a picture may have."},
        {"text.svg", svg(8, "<text>" + QByteArray(50'001, 'a') + "</text>"),
         "draws more than 50,000 characters of text, the most an SVG read as a picture may draw."},
        {"svgs.svg", nested(9), "holds SVGs inside SVGs more than 8 deep, which are not read."},
        {"deep.svg", svg(8, QByteArray("<g>").repeated(5000) + QByteArray("</g>").repeated(5000)),
         "nests its elements more than 2,048 deep, the most an SVG read as a picture may nest them."},
        {"elsewhere.svg", svg(8, shown("/nowhere/p.png")),
         "shows pictures kept in other files, or compressed inside it, which are not read."},
        {"broken.svg", svg(8, "<g>"), "can\u2019t be read as an SVG: opening and ending tag mismatch, on line 1."},
        {"vast.png", vastPalettePng(40'000), "takes more than 1 GiB of memory to decode, the most one picture may take."},
        {"grey.png", wholeGreyPng(20'000), "takes more than 1 GiB of memory to decode, the most one picture may take."},
        {"lie.png", shortPng(30'000), "is shorter than its header says."},
        {"ended.png", cutPng(30'000, true), "is shorter than its header says."},
        {"scrambled.png", cutPng(30'000, false), "is shorter than its header says."},
        {"damaged.png", pngHead(8, 2) + pngChunk("IDAT", QByteArray(200, '\xff')) + pngChunk("IEND", {}),
         "can\u2019t be read as a picture: unable to read image data.", false},
        {"words.png", "Nothing here but words.\n", "can\u2019t be read as a picture: unable to read image data.", false},
    };
    QList<Way> ways = waysIn(model, ui);
    constexpr const char *newDocument = "a new document";
    ways.append({newDocument, [&](const QString &file) {
                     ui.alerts.clear();
                     ui.openChoice = QStringList{file};
                     model.newFromMedia();  // a picture is read before it returns
                     return ui.alerts.join(u'\n');
                 }});
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.file);
        const QString file = dir.filePath(name);
        ASSERT_TRUE(writeFile(file, c.content));
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(c.file) + ", " + way.what);
            const int layers = int(model.document().layers().size());
            const bool says = c.newDocumentSays || std::string_view(way.what) != newDocument;
            EXPECT_EQ(way.bring(file), says ? QStringLiteral("Couldn't read image %1. \u201c%1\u201d ").arg(name) + QString::fromUtf8(c.reason)
                                            : QString());
            EXPECT_EQ(model.document().layers().size(), layers);
        }
    }

    // Files that cannot be opened, with the system's reason. Mode 000 stops every account but
    // root's; a link to itself stops root too.
    struct Unopened {
        const char *file;
        std::function<bool(const QString &)> make;
        const char *why;
    };
    const Unopened unopened[] = {
        {"private.png",
         [](const QString &file) {
             return writeFile(file, QByteArray("\x89PNG\r\n\x1a\n", 8)) && QFile::setPermissions(file, {});
         },
         ::geteuid() == 0 ? nullptr : "Permission denied"},
        {"loop.png", [](const QString &file) { return QFile::link(file, file); }, "Too many levels of symbolic links"},
    };
    for (const Unopened &c : unopened) {
        if (!c.why)
            continue;
        const QString name = QString::fromUtf8(c.file);
        const QString file = dir.filePath(name);
        ASSERT_TRUE(c.make(file));
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(c.file) + ", " + way.what);
            const int layers = int(model.document().layers().size());
            EXPECT_EQ(way.bring(file), QStringLiteral("Couldn't read image %1. Couldn\u2019t open \u201c%1\u201d: %2.")
                                           .arg(name, QString::fromUtf8(c.why)));
            EXPECT_EQ(model.document().layers().size(), layers);
        }
    }
}

// An SVG naming another file with its prefix left undeclared (which stops an XML reader that
// keeps namespaces, but not Qt's SVG reader), directly or inside an SVG it holds, or naming a
// style sheet, placed, dropped or loaded as a texture: refused with its reason, and the file is
// never opened. A pipe would hold the read for good (it is let go after a while, so that the test
// fails instead), and a private picture's pixels would land in the document.
TEST(PlacedImages, AnSvgNamingAFileWithItsPrefixUndeclaredIsRefusedWithoutOpeningIt)
{
    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    QTemporaryDir dir;
    const Fifo pipe(dir.filePath(QStringLiteral("p.png")));
    ASSERT_TRUE(pipe.made());
    const QString secret = picture(dir, "secret.png", 8, qRgb(255, 0, 0));
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    const auto naming = [](const QString &path) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><image width=\"99\" height=\"99\" "
               "xlink:href=\""
            + QFile::encodeName(path) + "\"/></svg>";
    };
    const auto holding = [](const QByteArray &svg) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><image width=\"99\" height=\"99\" "
               "xlink:href=\"data:image/svg+xml;base64,"
            + svg.toBase64() + "\"/></svg>";
    };
    const QString elsewhere = QStringLiteral("Couldn't read image %1. \u201c%1\u201d shows pictures kept in other files, or "
                                             "compressed inside it, which are not read.");
    const QList<Way> ways = waysIn(model, ui);
    const std::tuple<const char *, QByteArray, QString> files[] = {
        {"pipe.svg", naming(pipe.path()), elsewhere},
        {"held pipe.svg", holding(naming(pipe.path())), elsewhere},
        {"secret.svg", naming(secret), elsewhere},
        // Qt's reader also reads the style sheet an instruction names.
        {"styled.svg",
         "<?xml-stylesheet type=\"text/css\" href=\"" + QFile::encodeName(pipe.path())
             + "\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"/>",
         QStringLiteral("Couldn't read image %1. \u201c%1\u201d takes its styles from another file, which is not read.")},
    };
    for (const auto &[name, content, refused] : files) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(writeFile(file, content));
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(name) + ", " + way.what);
            const QuorlDocument before = model.document();
            EXPECT_EQ(way.bring(file), refused.arg(QString::fromUtf8(name)));
            EXPECT_EQ(model.document(), before);
        }
    }
    EXPECT_FALSE(pipe.readerWasBlocked()) << "the pipe was opened";
}

// Many pictures dropped at once that the budget cannot all hold: those that fit land, and those
// left out are said in one notice that names them, with the one that does not read.
TEST(PlacedImages, PicturesLeftOutOfOneDropAreSaidInOneNotice)
{
    FakeClocks time;
    FakeUi ui;
    EditorModel model(time.clocks());
    model.setUi(&ui);
    constexpr quint64 budget = 3 << 20;  // three pictures of 1 MiB
    model.setImageBudget(budget);
    QTemporaryDir dir;
    QStringList files;
    for (const char *name : {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"})
        files << picture(dir, name, 512, qRgb(20, 40, 60));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(writeFile(broken, "not a picture"));
    files.insert(1, broken);

    await(model.importFiles(files));
    EXPECT_EQ(names(model.document().layers()), (QStringList{"1", "2", "3"}));
    const QString exceeded = PixelBudget::exceededMessage(budget);
    const QString beyond = exceeded.at(0).toUpper() + exceeded.mid(1) + u'.';
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read image broken.png. \u201cbroken.png\u201d can\u2019t be read as a "
                                                    "picture: unable to read image data.\n"
                                                    "Couldn't read images \u201c4.png\u201d, \u201c5.png\u201d and \u201c6.png\u201d. ")
                                     + beyond});

    // One left out of a drop is said as before.
    ui.alerts.clear();
    await(model.importFiles({files.last()}));
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("Couldn't read image 6.png. ") + beyond});
}
