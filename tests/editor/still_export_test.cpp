#include "editor/demo_scene.h"
#include "editor/editor_model.h"
#include "editor/files/still_export.h"
#include "editor_test_support.h"
#include "../support/child_process.h"
#include "../support/file_contents.h"
#include "sound/lazy_library.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

// Multiples of 51/255: exact in 8-bit pixels, and easy to tell apart in PDF text.
const RGBA paperA{0.2, 0.4, 0.6, 1};
const RGBA paperB{0.8, 0.2, 0.4, 1};
const RGBA paperC{0.4, 0.6, 0.2, 1};

// A whole-artboard rectangle whose fill is blue in design and at 0 s, and green from 1 s.
Layer cover(const QuorlDocument &doc)
{
    Layer l(LayerKind::shape, QStringLiteral("Cover"));
    l->outTime = 10;
    l->transform.position = doc.center();
    ShapeContent s;
    s.setSize(QSizeF(doc.width, doc.height));
    s.fill = RGBA(0, 0, 1, 1);
    s.fill.keyframes = {{0, RGBA(0, 0, 1, 1), Easing::linear}, {1, RGBA(0, 1, 0, 1), Easing::linear}};
    l->shape = s;
    return l;
}

class StillExportTest : public EditorFolderFixture {
protected:
    StillExportTest() : EditorFolderFixture({.wall = 0, .host = 0}) {}

    static QRgb pixel(const QString &file, QPoint at)
    {
        QImage image(file);
        return image.isNull() ? 0 : image.pixel(at);
    }
};

// The objects of a PDF as written by one writer: number → dictionary and stream (inflated when
// it is compressed). Enough to read our own files back, not a general parser.
struct PdfObject {
    QByteArray dict;
    QByteArray stream;
};

QByteArray inflate(const QByteArray &zlibData)
{
    // qUncompress wants zlib data behind a big-endian size hint; it grows past the hint.
    const quint32 hint = quint32(zlibData.size() * 8 + 1024);
    QByteArray framed(4, '\0');
    for (int i = 0; i < 4; ++i)
        framed[i] = char(hint >> (24 - 8 * i));
    return qUncompress(framed + zlibData);
}

QMap<int, PdfObject> pdfObjects(const QByteArray &pdf)
{
    QMap<int, PdfObject> objects;
    static const QRegularExpression header(QStringLiteral(R"((?:^|\n)(\d+) 0 obj\b)"));
    const QString latin = QString::fromLatin1(pdf);
    auto it = header.globalMatch(latin);
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype start = m.capturedEnd();
        const qsizetype end = pdf.indexOf("endobj", start);
        if (end < 0)
            break;
        const QByteArray body = pdf.mid(start, end - start);
        PdfObject object;
        qsizetype streamAt = body.indexOf("stream");
        object.dict = streamAt < 0 ? body : body.left(streamAt);
        if (streamAt >= 0) {
            streamAt += 6;
            if (body.mid(streamAt, 2) == "\r\n")
                streamAt += 2;
            else if (body.mid(streamAt, 1) == "\n")
                ++streamAt;
            const QByteArray data = body.mid(streamAt, body.lastIndexOf("endstream") - streamAt);
            object.stream = object.dict.contains("/FlateDecode") ? inflate(data) : data;
        }
        objects.insert(m.captured(1).toInt(), object);
    }
    return objects;
}

// The code → character table of a ToUnicode CMap (two-byte codes, the forms our writer uses).
QHash<uint, QString> toUnicode(const QByteArray &cmap)
{
    QHash<uint, QString> map;
    const QString text = QString::fromLatin1(cmap);
    const auto hex = [](const QString &h) { return h.toUInt(nullptr, 16); };
    const auto chars = [&](const QString &h) {
        QString out;
        for (qsizetype i = 0; i + 4 <= h.size(); i += 4)
            out += QChar(char16_t(hex(h.mid(i, 4))));
        return out;
    };
    static const QRegularExpression range(QStringLiteral(R"(<(\w+)>\s*<(\w+)>\s*(\[[^\]]*\]|<\w+>))"));
    static const QRegularExpression code(QStringLiteral(R"(<(\w+)>)"));
    for (const QString &section : {QStringLiteral("bfrange"), QStringLiteral("bfchar")}) {
        qsizetype from = 0;
        while ((from = text.indexOf(QStringLiteral("begin") + section, from)) >= 0) {
            const qsizetype to = text.indexOf(QStringLiteral("end") + section, from);
            const QString body = text.mid(from, to - from);
            from = to;
            if (section == QStringLiteral("bfchar")) {
                auto it = code.globalMatch(body);
                while (it.hasNext()) {
                    const uint c = hex(it.next().captured(1));
                    if (it.hasNext())
                        map.insert(c, chars(it.next().captured(1)));
                }
                continue;
            }
            auto it = range.globalMatch(body);
            while (it.hasNext()) {
                const auto m = it.next();
                const uint first = hex(m.captured(1));
                const uint last = hex(m.captured(2));
                const QString target = m.captured(3);
                if (target.startsWith(QLatin1Char('['))) {
                    auto items = code.globalMatch(target);
                    for (uint c = first; c <= last && items.hasNext(); ++c)
                        map.insert(c, chars(items.next().captured(1)));
                } else {
                    const uint base = hex(target.mid(1, target.size() - 2));
                    for (uint c = first; c <= last; ++c)
                        map.insert(c, QString(QChar(char16_t(base + c - first))));
                }
            }
        }
    }
    return map;
}

// What a reader copying the page's text gets: each text object's glyph codes mapped through
// its font's ToUnicode table, one line per text object.
QStringList pdfTextLines(const QByteArray &pdf)
{
    const QMap<int, PdfObject> objects = pdfObjects(pdf);
    QHash<QString, QHash<uint, QString>> fonts;  // resource name → table
    static const QRegularExpression fontRef(QStringLiteral(R"(/(\w+) (\d+) 0 R)"));
    static const QRegularExpression unicodeRef(QStringLiteral(R"(/ToUnicode (\d+) 0 R)"));
    for (const PdfObject &o : objects) {
        const QString dict = QString::fromLatin1(o.dict);
        const qsizetype at = dict.indexOf(QStringLiteral("/Font <<"));
        if (at < 0)
            continue;
        auto it = fontRef.globalMatch(dict.mid(at, dict.indexOf(QStringLiteral(">>"), at) - at));
        while (it.hasNext()) {
            const auto m = it.next();
            const auto u = unicodeRef.match(QString::fromLatin1(objects.value(m.captured(2).toInt()).dict));
            if (u.hasMatch())
                fonts.insert(m.captured(1), toUnicode(objects.value(u.captured(1).toInt()).stream));
        }
    }
    QStringList lines;
    static const QRegularExpression textObject(QStringLiteral(R"(\bBT\b(.*?)\bET\b)"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression op(QStringLiteral(R"(/(\w+)\s+[\d.]+\s+Tf|<(\w*)>\s*Tj)"));
    for (const PdfObject &o : objects) {
        auto blocks = textObject.globalMatch(QString::fromLatin1(o.stream));
        while (blocks.hasNext()) {
            QString line;
            const QHash<uint, QString> *font = nullptr;
            auto ops = op.globalMatch(blocks.next().captured(1));
            while (ops.hasNext()) {
                const auto m = ops.next();
                if (!m.captured(1).isEmpty()) {
                    font = fonts.contains(m.captured(1)) ? &fonts[m.captured(1)] : nullptr;
                    continue;
                }
                const QString codes = m.captured(2);
                for (qsizetype i = 0; i + 4 <= codes.size(); i += 4)
                    line += font ? font->value(codes.mid(i, 4).toUInt(nullptr, 16), QStringLiteral("\uFFFD"))
                                 : QStringLiteral("\uFFFD");
            }
            lines << line;
        }
    }
    return lines;
}

// Every dictionary and stream of the file, for looking for operators and keys.
QByteArray pdfText(const QByteArray &pdf)
{
    QByteArray out;
    for (const PdfObject &o : pdfObjects(pdf))
        out += o.dict + '\n' + o.stream + '\n';
    return out;
}

qsizetype countMatches(const QByteArray &text, const char *pattern)
{
    const QString latin = QString::fromLatin1(text);
    qsizetype n = 0;
    auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(latin);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

TEST(StillExport, PixelSizeRoundsHalfAwayFromZeroAndIsAtLeastOne)
{
    struct Case {
        double width, height, scale;
        QSize expected;
    };
    const Case cases[] = {
        {1080, 1350, 2, {2160, 2700}},
        {1080, 1350, 1, {1080, 1350}},
        {1080, 1350, 0.0001, {1, 1}},
        {101, 3, 0.5, {51, 2}},  // 50.5 and 1.5 round up
        {1080, 1350, 0, {1, 1}},
    };
    for (const Case &c : cases) {
        QuorlDocument doc;
        doc.width = c.width;
        doc.height = c.height;
        EXPECT_EQ(stillPixelSize(doc, c.scale), c.expected) << c.width << "×" << c.height << " at " << c.scale;
    }
}

TEST_F(StillExportTest, PngHasTheScaledSize)
{
    model.setDocument(DemoScene::make());
    for (const auto &[scale, size] : {std::pair{2.0, QSize(2160, 2700)}, std::pair{0.0001, QSize(1, 1)}}) {
        const QString file = path(QStringLiteral("out-%1.png").arg(scale));
        ui.saveChoice = file;
        model.exportPNG(scale);
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), "png");
        EXPECT_EQ(reader.size(), size) << scale;
    }
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(StillExportTest, PanelsProposeTheDocumentNameAndCancelDoesNothing)
{
    model.setFileURL(path(QStringLiteral("Flyer.quorl")));
    ui.saveChoice = std::nullopt;
    model.exportPNG(2);
    model.exportPDF();
    ASSERT_EQ(ui.savePanels.size(), 2);
    EXPECT_EQ(ui.savePanels[0], (std::pair{QStringLiteral("Flyer.png"), QStringList{QStringLiteral("png")}}));
    EXPECT_EQ(ui.savePanels[1], (std::pair{QStringLiteral("Flyer.pdf"), QStringList{QStringLiteral("pdf")}}));
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// Design shows base values; motion shows the frame at the playhead.
TEST_F(StillExportTest, PngIsAtTheCurrentTime)
{
    model.mutateDocument([](QuorlDocument &d) { d.layers() = {cover(d)}; });
    model.setCurrentTime(1);
    struct Case {
        WorkspaceMode mode;
        QRgb expected;
    };
    for (const Case &c : {Case{WorkspaceMode::design, qRgb(0, 0, 255)}, Case{WorkspaceMode::motion, qRgb(0, 255, 0)}}) {
        model.setMode(c.mode);
        ui.saveChoice = path(QStringLiteral("time.png"));
        model.exportPNG(0.1);
        EXPECT_EQ(pixel(*ui.saveChoice, {50, 60}), c.expected) << int(c.mode);
    }
}

TEST_F(StillExportTest, OnlyTheActiveArtboardIsExported)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.artboards[0].background = paperA;
        Artboard b;
        b.name = QStringLiteral("Artboard 2");
        b.background = paperB;
        Artboard c;
        c.name = QStringLiteral("Artboard 3");
        c.background = paperC;
        d.artboards << b << c;
        d.activeIndex = 1;
    });
    ui.saveChoice = path(QStringLiteral("active.png"));
    model.exportPNG(0.1);
    EXPECT_EQ(pixel(*ui.saveChoice, {5, 5}), qRgb(204, 51, 102));

    ui.saveChoice = path(QStringLiteral("active.pdf"));
    model.exportPDF();
    QFile file(*ui.saveChoice);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = pdfText(file.readAll());
    EXPECT_EQ(countMatches(text, R"(/Type\s*/Page\b)"), 1);
    // The fill colour as the content stream sets it: only the active artboard's paper.
    EXPECT_GT(countMatches(text, R"(0\.8\d* 0\.2\d* 0\.4\d* (rg|sc|scn)\b)"), 0);
    EXPECT_EQ(countMatches(text, R"(0\.2\d* 0\.4\d* 0\.6\d* (rg|sc|scn)\b)"), 0);
    EXPECT_EQ(countMatches(text, R"(0\.4\d* 0\.6\d* 0\.2\d* (rg|sc|scn)\b)"), 0);
    EXPECT_TRUE(ui.alerts.isEmpty());
}

// A page of the document size in points, with the poster as vector paths and real text.
TEST_F(StillExportTest, PdfIsVectorWithText)
{
    model.setDocument(DemoScene::make());
    const QString file = path(QStringLiteral("poster.pdf"));
    ASSERT_TRUE(model.writePDF(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF-"));
    const QByteArray text = pdfText(bytes);
    EXPECT_EQ(countMatches(text, R"(/MediaBox\s*\[\s*0 0 1080(\.0*)? 1350(\.0*)?\s*\])"), 1);
    EXPECT_EQ(countMatches(text, R"(/Type\s*/Page\b)"), 1);
    // One point per artboard unit from the page's top-left corner: no 1200 dpi, no margins.
    EXPECT_EQ(countMatches(text, R"((^|\s)1 0 0 -1 0 1350 cm\s)"), 1);
    EXPECT_EQ(countMatches(text, R"((^|\s)0 0 1080 1350 re\s)"), 1);
    // Paths: moves, lines or curves, and fills and strokes of them.
    EXPECT_GT(countMatches(text, R"(\s[\d.\-]+ [\d.\-]+ m\s)"), 4);
    EXPECT_GT(countMatches(text, R"(\s([\d.\-]+ ){6}c\s)"), 4);
    // Text: glyphs of embedded fonts that read back as the poster's words.
    EXPECT_GT(countMatches(text, R"(/FontFile[23]?\b)"), 0);
    // Words only: Qt's font subsets map a glyph back to the lowest character using it, so a
    // space shared with the tab reads back as a tab.
    QStringList lines;
    for (const QString &line : pdfTextLines(bytes))
        lines << line.simplified();
    for (const char *expected : {"Quorl", "N° 01", "2026", "Grid 6 × 64", "Helvetica Neue"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << " in " << lines.join(u'|').toStdString();
    // No whole-page bitmap stands in for the vectors.
    EXPECT_EQ(countMatches(text, R"(/Subtype\s*/Image\b)"), 0);
}

// An unwritable destination: one alert from the command, nothing left on disk; the agent's
// direct call reports the reason without an alert.
TEST_F(StillExportTest, FailedWritesAlertOnceAndLeaveNoFile)
{
    model.setDocument(DemoScene::make());
    struct Case {
        const char *name;
        std::function<void(EditorModel &)> run;
    };
    const Case cases[] = {
        {"png", [](EditorModel &m) { m.exportPNG(0.1); }},
        {"pdf", [](EditorModel &m) { m.exportPDF(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.alerts.clear();
        const QString target = path(QStringLiteral("missing/poster.") + QLatin1String(c.name));
        ui.saveChoice = target;
        c.run(model);
        ASSERT_EQ(ui.alerts.size(), 1);
        EXPECT_TRUE(ui.alerts[0].contains(QStringLiteral("poster.") + QLatin1String(c.name))) << ui.alerts[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    ui.alerts.clear();
    QString error;
    EXPECT_FALSE(model.writePDF(path(QStringLiteral("missing/direct.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ui.alerts.isEmpty());
}

// A video layer's frame needs FFmpeg: when it cannot be loaded, either export says why and
// writes nothing.
TEST_F(StillExportTest, WithoutFFmpegAVideoFrameAlertsTheReasonAndWritesNothing)
{
    if (!inFreshProcess())
        return;
    put(path(QStringLiteral("clip.mp4")), "not read");
    setLayers({videoLayer(QStringLiteral("Clip"), path(QStringLiteral("clip.mp4")))});
    LazyLibrary::failLoadsForTesting("libx265.so.199: failed to map segment from shared object");
    const QString refused = QStringLiteral("Quorl could not load FFmpeg: libx265.so.199: failed to map segment from shared object.");
    const struct {
        const char *name;
        std::function<void(EditorModel &)> run;
        QString alert;
    } cases[] = {
        {"frame.png", [](EditorModel &m) { m.exportPNG(1); }, refused},
        {"frame.pdf", [](EditorModel &m) { m.exportPDF(); }, QStringLiteral("“frame.pdf” could not be saved: ") + refused},
    };
    for (const auto &c : cases) {
        ui.alerts.clear();
        ui.saveChoice = path(QLatin1String(c.name));
        c.run(model);
        EXPECT_EQ(ui.alerts, QStringList{c.alert}) << c.name;
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("clip.mp4")}) << c.name;
    }
    LazyLibrary::failLoadsForTesting({});
}

// A bitmap too large to allocate is reported, not dropped silently.
TEST_F(StillExportTest, BitmapThatCannotBeMadeAlerts)
{
    ui.saveChoice = path(QStringLiteral("huge.png"));
    model.exportPNG(1e6);
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(*ui.saveChoice));
}
