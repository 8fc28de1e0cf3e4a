// The import driver: whole-file messages, artboards, sizes, rotation and damaged input.

#include "pdf_test_support.h"
#include "pdf_text_support.h"

#include "model/layer_memory.h"
#include "model/media_error.h"
#include "model/pixel_image.h"
#include "pdf/pdf_file_source.h"
#include "pdf/pdf_objects.h"

#include <qpdf/QPDF.hh>

#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <qpdf/QPDFWriter.hh>

using namespace quorl;
using namespace quorl::test;

namespace {

QString importError(const QString &path)
{
    try {
        PDFImporter::makeDocument(path);
    } catch (const MediaError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

QString encrypted(PdfFiles &files, const QString &name, const char *userPassword)
{
    const QString plain = files.write("plain-" + name, makePdf({TestPage{"0 0 10 10 re f"}}));
    QPDF pdf;
    pdf.processFile(plain.toUtf8().constData());
    const QString out = files.path(name);
    QPDFWriter w(pdf, out.toUtf8().constData());
    w.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    return out;
}

}  // namespace

TEST(PdfImporter, FileExtensions)
{
    EXPECT_TRUE(PDFImporter::isImportable("/a/b/Logo.AI"));
    EXPECT_TRUE(PDFImporter::isImportable("x.Pdf"));
    EXPECT_FALSE(PDFImporter::isImportable("x.pdf.quorl"));
    EXPECT_EQ(PDFImporter::fileExtensions(), (QSet<QString>{"pdf", "ai"}));
}

TEST(PdfImporter, WholeFileMessages)
{
    PdfFiles files;
    const auto missingFile = [](const char *name) {
        return QStringLiteral("Couldn\u2019t open \u201c%1\u201d: %2.").arg(QLatin1String(name), QString::fromLocal8Bit(std::strerror(ENOENT)));
    };
    const QByteArray notPdf = "This is plain text, not a PDF at all.\n";
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {files.write("x.pdf", notPdf), "Couldn't read x.pdf as a PDF."},
        {files.write("x.AI", notPdf),
         "x.AI has no PDF content. In Illustrator, save it with \u201cCreate PDF Compatible File\u201d turned on."},
        {files.write("empty.pdf", QByteArray()), "Couldn't read empty.pdf as a PDF."},
        // A file that is not there is said to be missing, in the words used for any file.
        {files.path("missing.pdf"), missingFile("missing.pdf")},
        {files.path("missing.ai"), missingFile("missing.ai")},
        {encrypted(files, "locked.pdf", "secret"), "locked.pdf is password protected."},
        {files.write("none.pdf", makePdf({})), "none.pdf has no pages."},
        {files.write("cut.pdf", makePdf({TestPage{"0 0 10 10 re f"}}).left(300)), "Couldn't read cut.pdf as a PDF."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(importError(c.path), c.message);
    }
}

TEST(PdfImporter, AFileChangedAfterItWasOpenedIsUnreadable)
{
    // The file is read as its pages need it: one cut short, emptied or rewritten once opened,
    // before its pages are read, is refused as unreadable, never read as the new bytes.
    QList<TestPage> pages;
    for (int k = 0; k < 6; ++k) {
        QByteArray content;
        for (int i = 0; i < 2000; ++i)
            content += QByteArray::number(k + i % 300) + " " + QByteArray::number(i % 500) + " 5 5 re f\n";
        pages.append(TestPage{content});
    }
    const QByteArray pdf = makePdf(pages);
    ASSERT_GT(pdf.size(), 2 * PDFFileSource::windowBytes);
    struct Case {
        QString name;
        std::function<void(QFile &)> change;
        QString message;
    } cases[] = {
        {"Cut.pdf", [&](QFile &f) { f.resize(pdf.size() / 2); }, "Couldn't read Cut.pdf as a PDF."},
        {"Empty.pdf", [](QFile &f) { f.resize(0); }, "Couldn't read Empty.pdf as a PDF."},
        {"Rewritten.ai",
         [&](QFile &f) {
             const QDateTime modified = f.fileTime(QFileDevice::FileModificationTime);
             f.write(QByteArray(pdf.size(), ' '));
             f.flush();
             f.setFileTime(modified.addSecs(2), QFileDevice::FileModificationTime);
         },
         "Rewritten.ai has no PDF content. In Illustrator, save it with \u201cCreate PDF Compatible File\u201d "
         "turned on."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PdfFiles files;
        const QString path = files.write(c.name, pdf);
        const PDFDocument doc = PDFImporter::document(path);
        ASSERT_EQ(doc.pageCount(), int(pages.size()));
        EXPECT_EQ(doc.fileBytes(), pdf.size());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        c.change(f);
        f.close();
        for (const bool sideBySide : {true, false}) {
            SCOPED_TRACE(sideBySide);
            QString message = QStringLiteral("(no error)");
            try {
                if (sideBySide)
                    PDFImporter::interpretPages(doc, doc.pageCount(), 10);
                else
                    PDFImporter::interpretPage(doc, doc.pageCount(), 10);
            } catch (const MediaError &e) {
                message = e.message();
            }
            EXPECT_EQ(message, c.message);
        }
        // The size the import's bounds are taken over stays the file's as it was opened.
        EXPECT_EQ(doc.fileBytes(), pdf.size());
    }
}

TEST(PdfImporter, EmptyUserPasswordOpens)
{
    PdfFiles files;
    const QuorlDocument doc = PDFImporter::makeDocument(encrypted(files, "open.pdf", ""));
    ASSERT_EQ(doc.artboards.size(), 1);
    EXPECT_EQ(doc.artboards[0].layers.size(), 1);
}

TEST(PdfImporter, ArtboardNames)
{
    PdfFiles files;
    const TestPage page{"0 0 10 10 re f"};
    struct Case {
        QString name;
        int pages;
        QStringList artboards;
    } cases[] = {
        {"Flyer.pdf", 1, {"Flyer"}},
        {"Logo.AI", 1, {"Logo"}},
        {"Logo.ai", 3, {"Artboard 1", "Artboard 2", "Artboard 3"}},
        {"Book.pdf", 2, {"Page 1", "Page 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QuorlDocument doc = PDFImporter::makeDocument(files.write(c.name, makePdf(QList<TestPage>(c.pages, page))));
        QStringList got;
        for (const Artboard &a : doc.artboards)
            got.append(a.name);
        EXPECT_EQ(got, c.artboards);
        EXPECT_EQ(doc.activeIndex, 0);
    }
}

TEST(PdfImporter, AtMostAHundredPages)
{
    PdfFiles files;
    const QString path = files.write("long.pdf", makePdf(QList<TestPage>(150, TestPage{"0 0 10 10 re f"})));
    const QuorlDocument doc = PDFImporter::makeDocument(path);
    ASSERT_EQ(doc.artboards.size(), 100);
    EXPECT_EQ(doc.artboards.first().name, "Page 1");
    EXPECT_EQ(doc.artboards.last().name, "Page 100");
}

TEST(PdfImporter, DocumentSizeGridAndRotation)
{
    PdfFiles files;
    struct Case {
        QByteArray box;
        QByteArray extra;
        double width, height;
        qint64 columns;
        double gutter, margin;
    } cases[] = {
        {"[0 0 612 792]", "", 612, 792, 6, 12, 37},
        {"[0 0 612 792]", "/Rotate 90", 792, 612, 12, 12, 37},
        {"[0 0 612 792]", "/Rotate -270", 792, 612, 12, 12, 37},
        {"[0 0 612 792]", "/Rotate 180", 612, 792, 6, 12, 37},
        {"[0 0 595.276 841.89]", "", 595, 842, 6, 12, 36},
        {"[0 0 500 500]", "", 500, 500, 6, 10, 30},
        {"[0 0 612 792]", "/CropBox [100 100 300 200]", 200, 100, 12, 2, 6},
        {"[0 0 0 0]", "", 1, 1, 6, 0, 0},
        {"[0 0 1e999 5]", "", 612, 792, 6, 12, 37},  // unusable box: US Letter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.box + " " + c.extra).toStdString());
        TestPage page{"", "<< >>", c.box, c.extra};
        const QuorlDocument doc = PDFImporter::makeDocument(files.write("p.pdf", makePdf({page})));
        EXPECT_EQ(doc.width, c.width);
        EXPECT_EQ(doc.height, c.height);
        EXPECT_EQ(doc.grid.columns, c.columns);
        EXPECT_EQ(doc.grid.gutter, c.gutter);
        EXPECT_EQ(doc.grid.margin, c.margin);
        EXPECT_FALSE(doc.grid.visible);
    }
}

TEST(PdfImporter, RotatedPagesMapToTheDisplayedPage)
{
    // A 10 × 20 rectangle at the page origin, under each rotation of a 612 × 792 page.
    struct Case {
        QByteArray rotate;
        QPointF centre;
    } cases[] = {
        {"0", {5, 792 - 10}},
        {"90", {10, 5}},
        {"180", {612 - 5, 10}},
        {"270", {792 - 10, 612 - 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotate.toStdString());
        const auto page = importPage(TestPage{"0 0 10 20 re f", "<< >>", "[0 0 612 792]", "/Rotate " + c.rotate});
        ASSERT_EQ(page.layers.size(), 1);
        EXPECT_EQ(page.layers[0]->transform.position.base, c.centre);
    }
    // The crop box origin moves to the top left.
    const auto cropped = importPage(TestPage{"100 180 10 20 re f", "<< >>", "[0 0 612 792]", "/CropBox [100 100 300 200]"});
    EXPECT_EQ(cropped.size, QSizeF(200, 100));
    EXPECT_EQ(cropped.layers[0]->transform.position.base, QPointF(5, 100 - 90));
}

TEST(PdfImporter, SmallerPagesAreCentredOnTheArtboard)
{
    PdfFiles files;
    const QString path = files.write("mixed.pdf", makePdf({TestPage{"0 0 10 10 re f", "<< >>", "[0 0 595.276 841.89]"},
                                                          TestPage{"0 0 10 10 re f", "<< >>", "[0 0 297.638 420.945]"}}));
    const QuorlDocument doc = PDFImporter::makeDocument(path);
    const QPointF first = doc.artboards[0].layers[0]->transform.position.base;
    EXPECT_NEAR(first.x(), 5 - 0.138, 1e-9);
    EXPECT_NEAR(first.y(), 841.89 - 5 + 0.055, 1e-9);
    const QPointF second = doc.artboards[1].layers[0]->transform.position.base;
    EXPECT_NEAR(second.x(), 5 + (595 - 297.638) / 2, 1e-9);
    EXPECT_NEAR(second.y(), 420.945 - 5 + (842 - 420.945) / 2, 1e-9);
}

TEST(PdfImporter, DamagedContentKeepsWhatCameBefore)
{
    const QByteArray huge = QByteArray(400, '9') + ".5";
    struct Case {
        QByteArray content;
        int layers;
    } cases[] = {
        {"0 0 10 10 re f ( unterminated string", 1},
        {"0 0 10 10 re f <</A [1 2 3 >> ]]] 0 0 5 5 re f", 1},  // parsing stops at the damage
        {huge + " " + huge + " " + huge + " " + huge + " re f " + huge + " 0 0 " + huge +  " 0 0 cm 0 0 1 1 re f", 1},  // not finite: those operators are skipped
        {"1 0 0 1 9000000000 0 cm 0 0 10 10 re f", 0},  // beyond any page
        {"0 0 10 10 re f " + QByteArray(3000, '['), 1},
        {"0 0 5 5 re f " + QByteArray(20000, '1') + " 0 0 10 10 re f", 1},  // integer out of range stops parsing
        {"q " + QByteArray("0 0 m 1 1 l ").repeated(2) + QByteArray("q 0 0 600 700 re W n ").repeated(1000)
             + "0 0 m 10 0 l 5 5 l f", 1},
        {QByteArray("q ").repeated(100000) + "0 0 10 10 re f" + QByteArray(" Q").repeated(100000), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.left(60).toStdString());
        EXPECT_EQ(importContent(c.content).layers.size(), c.layers);
    }
}

TEST(PdfImporter, DeeplyNestedClipsStopNestingAtTheLimit)
{
    QByteArray content;
    for (int i = 0; i < 400; ++i)
        content += "q " + QByteArray::number(i) + " " + QByteArray::number(i) + " m 600 10 l 10 700 l h W n ";
    content += "0 0 612 792 re f";
    const auto page = importContent(content);
    ASSERT_EQ(page.layers.size(), 1);
    int depth = 0;
    for (Layer l = page.layers[0]; l->kind == LayerKind::group; l = l->children.last())
        ++depth;
    EXPECT_LE(depth, PDFInterpreter::maxContainers - 1);
    EXPECT_GE(depth, 100);
}

TEST(PdfImporter, DamagedStreamDataAndPageTree)
{
    PdfFiles files;
    // A compressed stream whose data is not deflate, and a page without contents or resources.
    QByteArray bad = makePdf({TestPage{"0 0 10 10 re f"}});
    bad.replace("<< /Length 14 >>", "<< /Length 14 /Filter /FlateDecode >>");
    const QuorlDocument doc = PDFImporter::makeDocument(files.write("bad.pdf", bad));
    EXPECT_EQ(doc.artboards.size(), 1);
    EXPECT_TRUE(doc.artboards[0].layers.isEmpty());

    QByteArray noContents = makePdf({TestPage{"0 0 10 10 re f"}});
    noContents.replace("/Contents 4 0 R", "/Contents 99 0 R");
    EXPECT_TRUE(PDFImporter::makeDocument(files.write("nc.pdf", noContents)).artboards[0].layers.isEmpty());
}

TEST(PdfObjects, Accessors)
{
    const QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /I 7.9 /N -7.9 /Big 99999999999999999999999.0 /A [1 /A 2.5 (s) 3] /T (text) >>");
    const PDFDict d{dict};
    EXPECT_EQ(d.intValue("/I"), 7);
    EXPECT_EQ(d.intValue("/N"), -7);
    EXPECT_EQ(d.intValue("/Big"), std::nullopt);
    EXPECT_EQ(d.intValue("/Missing"), std::nullopt);
    EXPECT_EQ(d.array("/A")->numbers(), (QList<double>{1, 2.5, 3}));
    EXPECT_EQ(d.array("/T"), std::nullopt);
    EXPECT_EQ(d.string("/T"), "text");
    const PDFObject empty(QPDFObjectHandle::parse("()"));
    EXPECT_EQ(empty.kind, PDFObject::Kind::string);
    EXPECT_TRUE(empty.string.isEmpty());
    EXPECT_EQ(PDFObject(QPDFObjectHandle::parse("7")).number, 7.0);
    EXPECT_EQ(PDFObject(QPDFObjectHandle::parse("null")).kind, PDFObject::Kind::null);
}

TEST(PdfImporter, ProgressCountsPagesAndCancelStops)
{
    PdfFiles files;
    const QString path = files.write("three.pdf", makePdf(QList<TestPage>(3, TestPage{"0 0 10 10 re f"})));
    PDFImportProgress progress;
    EXPECT_EQ(progress.fraction(), 0);
    const QuorlDocument doc = PDFImporter::makeDocument(path, &progress);
    EXPECT_EQ(doc.artboards.size(), 3);
    EXPECT_EQ(progress.fraction(), 1);

    PDFImportProgress cancelled;
    cancelled.cancel();
    EXPECT_THROW(PDFImporter::makeDocument(path, &cancelled), PDFImportCancelled);
}

// Pages are interpreted side by side and report as they finish, in any order: the progress
// shown must still never go back.
TEST(PdfImporter, ProgressNeverGoesBackWhenPagesReportOutOfOrder)
{
    PDFImportProgress progress;
    progress.setPageCount(4);
    double last = progress.fraction();
    const auto step = [&](const char *what, auto report) {
        report();
        EXPECT_GE(progress.fraction(), last) << what;
        last = progress.fraction();
    };
    step("a page half done", [&] { progress.setPageFraction(0.5); });
    step("another page just begun", [&] { progress.setPageFraction(0.1); });
    step("the third page done", [&] { progress.setPagesDone(3); });
    step("the second page's count late", [&] { progress.setPagesDone(2); });
    step("a page nearly done", [&] { progress.setPageFraction(0.9); });
    step("the last page done", [&] { progress.setPagesDone(4); });
    EXPECT_EQ(progress.fraction(), 1);
}

namespace {

// The layers with every id the same, so that two imports of one page compare equal.
QList<Layer> withoutIds(QList<Layer> layers)
{
    for (Layer &l : layers) {
        l->id = QUuid();
        l->children = withoutIds(l->children);
    }
    return layers;
}

}  // namespace

// Pages interpreted side by side, sharing fonts between the pages each thread takes, make the
// very layers each page makes on its own: text in an embedded font every page uses, painted
// and clipped paths, a page with nothing on it.
TEST(PdfImporter, WholeFileMatchesEachPageAlone)
{
    constexpr int pageCount = 13;
    const QByteArray font = QByteArray::number(3 + 2 * pageCount);
    const QByteArray resources = "<< /Font << /F1 " + font + " 0 R >> >>";
    QList<TestPage> pages;
    for (int k = 0; k < pageCount; ++k) {
        const QByteArray x = QByteArray::number(40 + 7 * k), size = QByteArray::number(8 + k);
        const QByteArray content = k % 5 == 4 ? QByteArray()
                                 : "BT /F1 " + size + " Tf " + x + " 700 Td <000100020001> Tj 0 -20 Td <0002> Tj ET "
                                   "q " + x + " 100 200 300 re W n 0 0 1 rg " + x + " 50 m 300 400 l 20 600 l f Q "
                                   "1 0 0 RG 3 w 10 10 m 500 " + x + " l S";
        pages.append(TestPage(content, resources));
    }
    const QByteArray first = QByteArray::number(4 + 2 * pageCount);
    const QList<QByteArray> objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Tiny /Encoding /Identity-H /DescendantFonts [" + first
            + " 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Tiny /FontDescriptor "
            + QByteArray::number(5 + 2 * pageCount) + " 0 R /CIDToGIDMap /Identity >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+Tiny /Flags 4 /FontFile2 " + QByteArray::number(6 + 2 * pageCount)
            + " 0 R >>",
        streamObject(makeTrueType(abcFont())),
    };
    PdfFiles files;
    const QString path = files.write("pages.pdf", makePdf(pages, objects));
    const QuorlDocument whole = PDFImporter::makeDocument(path);
    const PDFDocument alone = PDFImporter::document(path);
    ASSERT_EQ(whole.artboards.size(), pageCount);
    for (int k = 0; k < pageCount; ++k) {
        const PDFImporter::Page page = PDFImporter::interpretPage(alone, k + 1, whole.duration);
        EXPECT_EQ(withoutIds(whole.artboards[k].layers), withoutIds(page.layers)) << "page " << k + 1;
        EXPECT_EQ(whole.artboards[k].layers.size(), k % 5 == 4 ? 0 : 3) << "page " << k + 1;
    }
}

namespace {

// A wavy closed outline of `curves` cubic segments, in page space.
QByteArray wavy(double cx, double cy, double r, int curves)
{
    QByteArray c = QByteArray::number(cx + r) + " " + QByteArray::number(cy) + " m ";
    for (int i = 1; i <= curves; ++i) {
        const double a = 2 * M_PI * i / curves, rr = r * (1 + 0.05 * std::sin(9 * a));
        const QByteArray x = QByteArray::number(cx + rr * std::cos(a)), y = QByteArray::number(cy + rr * std::sin(a));
        c += x + " " + y + " " + x + " " + y + " " + x + " " + y + " c ";
    }
    return c + "h ";
}

struct BudgetRun {
    qint64 spent;
    qsizetype layers;
};

BudgetRun runWithBudget(const QByteArray &content, qint64 budget)
{
    PdfFiles files;
    const PDFDocument doc = PDFImporter::document(files.write("budget.pdf", makePdf({TestPage{content}})));
    PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
    in.budget = budget;
    in.run();
    return {in.spent(), in.containers[0].layers.size()};
}

}  // namespace

TEST(PdfBudget, WorkIsCountedByWhatItCosts)
{
    // Two overlapping clips of 400 curves each are charged their path booleans, far more than
    // their operators; rectangles of the same count of operators cost only those.
    const QByteArray clips = "q " + wavy(200, 300, 100, 400) + "W n " + wavy(260, 340, 100, 400) + "W n 0 0 612 792 re f Q";
    const BudgetRun complex = runWithBudget(clips, PDFInterpreter::pageBudget);
    EXPECT_GT(complex.spent, 2 * 1200 * PDFInterpreter::booleanCostPerElement);
    QByteArray rects;
    for (int i = 0; i < 800; ++i)
        rects += "0 0 1 1 re ";
    const BudgetRun simple = runWithBudget(rects + "n", PDFInterpreter::pageBudget);
    EXPECT_LT(simple.spent, complex.spent / 4);

    // A page whose budget runs out keeps what it built before and stops there.
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += QByteArray::number(i) + " 0 10 10 re f\n";
    const BudgetRun cut = runWithBudget(many, 100);
    EXPECT_GT(cut.layers, 10);
    EXPECT_LT(cut.layers, 60);
    // Spent on a clip first, the same budget leaves no room for the rest.
    const BudgetRun clipped = runWithBudget(clips + many, 5000);
    EXPECT_EQ(clipped.layers, 0);
}

TEST(PdfBudget, StreamsAnOperatorDecodesAreCharged)
{
    // A tint function whose samples take 256 KiB, named again by every cs: each of those
    // operators decodes the table once more, and pays for it, not just for being an operator.
    const QByteArray samples(256 * 1024, '\x80');
    const QByteArray function = "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [65536] "
                                "/BitsPerSample 8 /Length " + QByteArray::number(samples.size()) + " >>\nstream\n"
                              + samples + "\nendstream";
    QByteArray content;
    constexpr int repeats = 50;
    for (int i = 0; i < repeats; ++i)
        content += "/S cs 1 sc\n";
    content += "0 0 10 10 re f";
    PdfFiles files;
    const QString path = files.write("tint.pdf", makePdf({TestPage{content, "<< /ColorSpace << /S [/Separation /Ink "
                                                                             "/DeviceCMYK 5 0 R] >> >>"}},
                                                         {function}));
    const qint64 cost = repeats * samples.size() / PDFInterpreter::decodedBytesPerUnit;
    const PDFDocument doc = PDFImporter::document(path);
    {
        PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
        in.run();
        EXPECT_GE(in.spent(), cost);
        EXPECT_EQ(in.containers[0].layers.size(), 1);
    }
    // A page that cannot pay for them stops before the path.
    PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
    in.budget = cost / 2;
    in.run();
    EXPECT_TRUE(in.containers[0].layers.isEmpty());
}

// Every token of a page is work, whether an operator ever follows: a long run of operands, or
// one long operand, spends the budget, reports its progress and stops at once when the import
// is cancelled, as a run of operators does.
TEST(PdfBudget, EveryTokenIsChargedSoARunOfOperandsIsMeasuredAndCancellable)
{
    constexpr int tokens = 300'000;
    const QByteArray square = "0 0 10 10 re f\n";
    const struct {
        const char *what;
        QByteArray run;
    } cases[] = {
        {"numbers", QByteArray("1 ").repeated(tokens)},
        {"names and strings", QByteArray("/N (s) ").repeated(tokens / 2)},
        {"one array", "[" + QByteArray("1 ").repeated(tokens) + "] pop\n"},
        {"one dictionary", "<<" + QByteArray("/K 1 ").repeated(tokens / 2) + ">> pop\n"},
        {"arrays nested", QByteArray("[[1] ").repeated(tokens / 3) + QByteArray("]").repeated(tokens / 3) + " pop\n"},
    };
    PdfFiles files;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const PDFDocument withSquares = PDFImporter::document(files.write("squares.pdf", makePdf({TestPage{square + c.run + square}})));
        const PDFDocument alone = PDFImporter::document(files.write("run.pdf", makePdf({TestPage{c.run}})));

        // Spent by the run, the budget leaves nothing for the square after it.
        {
            PDFInterpreter in(withSquares.pdf(), *withSquares.page(1), {}, 10);
            in.budget = tokens / 4;
            in.run();
            EXPECT_GT(in.spent(), in.budget);
            EXPECT_EQ(in.containers[0].layers.size(), 1);
        }
        // Read whole, it is measured as it goes: its page's progress moves.
        {
            PDFImportProgress progress;
            progress.setPageCount(1);
            PDFInterpreter in(alone.pdf(), *alone.page(1), {}, 10);
            in.progress = &progress;
            in.run();
            EXPECT_GE(in.spent(), tokens / 2);
            EXPECT_GT(progress.fraction(), 0);
        }
        // Cancelled, it stops within the work between two looks at the cancel, not at its end.
        for (const PDFDocument *doc : {&withSquares, &alone}) {
            PDFImportProgress cancelled;
            cancelled.cancel();
            PDFInterpreter in(doc->pdf(), *doc->page(1), {}, 10);
            in.progress = &cancelled;
            in.run();
            EXPECT_TRUE(in.wasCancelled());
            EXPECT_LE(in.spent(), PDFInterpreter::unitsPerCheck);
        }
    }
}

// A cancelled import stops decoding a page's content where it is, however much the few bytes
// stored would inflate to.
TEST(PdfBudget, ACancelledImportStopsDecodingAPagesContent)
{
    const QByteArray content = "0 0 10 10 re f\n" + QByteArray("1 ").repeated(8 << 20);
    PdfFiles files;
    const PDFDocument doc = PDFImporter::document(files.write("inflating.pdf", deflatedPagePdf(content)));
    {
        PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
        in.run();
        EXPECT_EQ(in.contentBytes, content.size() + 1);  // and the line break after it
        EXPECT_EQ(in.containers[0].layers.size(), 1);
    }
    PDFImportProgress cancelled;
    cancelled.cancel();
    PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
    in.progress = &cancelled;
    in.run();
    EXPECT_TRUE(in.wasCancelled());
    EXPECT_LT(in.contentBytes, content.size() / 16);
    EXPECT_TRUE(in.containers[0].layers.isEmpty());
}

// A page that spends its work budget ends with what it drew before, and the import says so in
// the budget's words: a page of a hundred million operands and a line once came in as an
// empty page, with nothing said.
TEST(PdfBudget, PagesThatSpendTheirWorkBudgetSaySo)
{
    const QByteArray operands = QByteArray("1 ").repeated(2000);
    const QList<TestPage> pages = {
        TestPage{"0 0 10 10 re f"},
        TestPage{"0 0 10 10 re f " + operands + "20 0 10 10 re f"},
        TestPage{operands + "0 0 10 10 re f"},
    };
    PdfFiles files;
    const PDFDocument doc = PDFImporter::document(files.write("Work.pdf", makePdf(pages)));
    PDFImporter::DocumentRule rule;
    rule.pageBudget = 1000;
    const PDFImporter::Pages read = PDFImporter::interpretPages(doc, 3, 10, nullptr, rule);
    ASSERT_EQ(read.pages.size(), 3);
    EXPECT_EQ(read.pages[0].layers.size(), 1);
    EXPECT_EQ(read.pages[1].layers.size(), 1);
    EXPECT_EQ(read.pages[2].layers.size(), 0);
    EXPECT_EQ(read.outOfWork, (QList<PDFImporter::CutPage>{{2, 1000}, {3, 1000}}));
    EXPECT_EQ(PDFImporter::notice("Work.pdf", read.cut, read.leftOut, read.unread, read.outOfWork),
              "Pages 2 and 3 of Work.pdf need more than their work budget of 1,000 units each (one for each token of "
              "content): only what they drew before was imported.");
    EXPECT_EQ(PDFImporter::notice("Work.pdf", {}, std::nullopt, {}, {{2, 24'000'000}}),
              "Page 2 of Work.pdf needs more than its work budget of 24,000,000 units (one for each token of content): "
              "only what it drew before was imported.");
}

// A page keeps the glyphs of so much visible text for its layers; text shown past them makes
// no layer, and the import says so: a page of tiny print once lost its last paragraphs, and a
// heading after them, with nothing said. Hidden text spends none of that allowance, and text
// that just fits it loses nothing.
TEST(PdfBudget, PagesThatShowMoreGlyphsThanTheyKeepSaySo)
{
    const QByteArray fill(PDFInterpreter::maxGlyphs, 'x');
    const QByteArray resources = "<< /Font << /F1 11 0 R >> >>";
    const QList<TestPage> pages = {
        TestPage{"BT /F1 1 Tf 10 10 Td (" + fill + ") Tj ET", resources},
        TestPage{"BT /F1 1 Tf 10 10 Td 3 Tr (" + fill + ") Tj 0 Tr 0 50 Td (Heading) Tj ET", resources},
        TestPage{"BT /F1 1 Tf 10 10 Td (" + fill + ") Tj ET BT /F1 20 Tf 10 50 Td (Heading) Tj ET", resources},
        TestPage{"BT /F1 1 Tf 10 10 Td (" + fill + "x) Tj ET", resources},
    };
    PdfFiles files;
    const QString path = files.write("Text.pdf", makePdf(pages, {simpleFont("Helvetica")}));
    QString notice;
    const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice);
    ASSERT_EQ(doc.artboards.size(), 4);
    EXPECT_EQ(doc.artboards[1].layers.size(), 1);
    EXPECT_EQ(notice, "Pages 3 and 4 of Text.pdf show more than 100,000 glyphs each: the text past them was not "
                      "imported.");
    EXPECT_EQ(PDFImporter::notice("Text.pdf", {}, std::nullopt, {}, {}, {}, {}, {{2, 100'000}}),
              "Page 2 of Text.pdf shows more than 100,000 glyphs: the text past them was not imported.");
}

// A page's content is read a stretch at a time, never whole: however its streams (plain,
// deflated, undecodable) and the tokens in them (an array, a string, an inline image going on
// from one stream into the next) fall across the stretches, the page comes in as it does read
// whole, and its bytes are counted alike.
TEST(PdfBudget, APagesContentReadAStretchAtATimeReadsAsWhole)
{
    const QList<QByteArray> streams = {
        "q 1 0 0 RG 10 10 m 20 20 l S [3",
        " 1] 0 d 30 30 m 40 40 l S (a string",
        ") pop 0 0 1 rg 5 5 100 100 re f BI /W 1 /H 1 /BPC 8 /CS /G ID x",
        "y EI 1 0 0 rg 50 50 m 60 60 l 70 50 l f Q 80 80 m 90 90 l S",
    };
    const QByteArray deflated = qCompress(streams[1], 9).mid(4);
    QList<QByteArray> objects = {
        "<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated + "\nendstream",
        "<< /Length 8 /Filter /FlateDecode >>\nstream\nnot zlib\nendstream",
        "<< /Length " + QByteArray::number(streams[2].size()) + " >>\nstream\n" + streams[2] + "\nendstream",
        "<< /Length " + QByteArray::number(streams[3].size()) + " >>\nstream\n" + streams[3] + "\nendstream",
    };
    const QByteArray pdf =
        makePdf({TestPage{streams[0], "<< >>", "[0 0 612 792]", "/Contents [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]"}}, objects);
    PdfFiles files;
    const PDFDocument doc = PDFImporter::document(files.write("streams.pdf", pdf));
    const auto layersRead = [&](qsizetype stretch, qsizetype *bytes) {
        PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
        in.contentStretch = stretch;
        in.run();
        *bytes = in.contentBytes;
        QList<std::pair<QString, std::optional<ShapeContent>>> layers;
        for (const Layer &l : in.containers[0].layers)
            layers.append({l->name, l->shape});
        return layers;
    };
    qsizetype whole = 0;
    const auto expected = layersRead(1 << 20, &whole);
    // The undecodable stream adds nothing, not even a line break.
    EXPECT_EQ(whole, streams[0].size() + streams[1].size() + streams[2].size() + streams[3].size() + 4);
    ASSERT_EQ(expected.size(), 5);
    EXPECT_EQ(expected[1].second->dash(), 3);
    for (const qsizetype stretch : {1, 2, 5, 16, 40}) {
        SCOPED_TRACE(stretch);
        qsizetype bytes = 0;
        EXPECT_EQ(layersRead(stretch, &bytes), expected);
        EXPECT_EQ(bytes, whole);
    }
}

namespace {

// `count` squares along a row, each its own path layer.
QByteArray squares(int count)
{
    QByteArray c;
    for (int i = 0; i < count; ++i)
        c += QByteArray::number(i * 12) + " 0 10 10 re f\n";
    return c;
}

struct BoundRun {
    QStringList names;  // of the top-level layers
    qint64 layers;      // every layer of the tree
    bool cut;
};

BoundRun runWithLayerBound(const QByteArray &content, qint64 bound)
{
    // No layers for the content read: the page ends at `bound` whatever it holds.
    OpenPage page(TestPage{content, "<< /Font << /F1 5 0 R >> >>"}, {simpleFont("Helvetica")}, PDFInterpreter::pageBudget,
                  [bound](PDFInterpreter &in) { in.layerRule = {bound, 0}; });
    BoundRun run;
    const QList<Layer> layers = page.layers();
    for (const Layer &l : layers)
        run.names.append(l->name);
    run.layers = PDFImporter::layerCount(layers);
    run.cut = page.interpreter->madeTooManyLayers();
    return run;
}

// The bytes of every stream of a file written here, all of them content: a page's and its forms'.
qint64 streamBytes(const QByteArray &pdf)
{
    qint64 bytes = 0;
    const QRegularExpression length(QStringLiteral("/Length (\\d+)"));
    for (const QRegularExpressionMatch &m : length.globalMatch(QString::fromLatin1(pdf)))
        bytes += m.captured(1).toLongLong();
    return bytes;
}

QString cutNotice(const QString &file, qint64 bound)
{
    const QString figure = QLocale(QLocale::English, QLocale::UnitedStates).toString(bound);
    return QStringLiteral("Page 1 of %1 has more than %2 layers: only its first %2 were imported.").arg(file, figure);
}

// A page that paints one form `times` times; the form fills `squares` squares.
QByteArray formPaintedOften(int times, int squares)
{
    QByteArray content;
    for (int i = 0; i < times; ++i)
        content += "/M Do ";
    const QByteArray marker = [&] {
        QByteArray c;
        for (int i = 0; i < squares; ++i)
            c += QByteArray::number(12 * i) + " 0 10 10 re f ";
        return c;
    }();
    return makePdf({TestPage{content, "<< /XObject << /M 5 0 R >> >>"}},
                   {"<< /Type /XObject /Subtype /Form /BBox [0 0 500 500] /Length " + QByteArray::number(marker.size())
                    + " >>\nstream\n" + marker + "\nendstream"});
}

}  // namespace

// A page ends at its bound on layers as it ends when its budget is spent: with the layers it
// made first, and nothing after them.
TEST(PdfBudget, APageEndsAtItsBoundOnLayersWithTheFirstItMade)
{
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.append(QStringLiteral("Path %1").arg(i));
    QByteArray lines;  // ten paragraphs of type, one a line
    for (int i = 0; i < 10; ++i)
        lines += "BT /F1 10 Tf 100 " + QByteArray::number(700 - 60 * i) + " Td (Line) Tj ET\n";
    struct Case {
        const char *name;
        QByteArray content;
        QStringList names;
        qint64 layers;
        bool cut;
    } cases[] = {
        {"more than the bound", squares(30), twenty, 20, true},
        {"exactly the bound", squares(20), twenty, 20, false},
        // The clip group closes around the twenty paths it holds: kept, with its mask.
        {"inside a clip", "q 5 5 100 100 re W n " + squares(30) + "Q", {"Clip Group 1"}, 22, true},
        {"after the bound nothing more", squares(25) + "0 0 612 792 re f", twenty, 20, true},
        {"text past the bound", squares(15) + lines, twenty.mid(0, 15) + QStringList(5, "Line"), 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BoundRun run = runWithLayerBound(c.content, 20);
        EXPECT_EQ(run.names, c.names);
        EXPECT_EQ(run.layers, c.layers);
        EXPECT_EQ(run.cut, c.cut);
    }
}

// The layers a page may make grow with the content it has read, each stream counted once
// however often it is painted: what the page writes out comes in whole, what a form repeats
// past that does not. Here a page may make one layer per byte and no more.
TEST(PdfBudget, ThePageBoundGrowsWithTheContentItRead)
{
    const QByteArray rowOf500 = makePdf({TestPage{squares(500)}});
    struct Case {
        const char *name;
        QByteArray pdf;
        qint64 layers;  // all the page paints
        bool cut;
    } cases[] = {
        {"squares written in the page", rowOf500, 500, false},
        {"a one-square form painted 500 times", formPaintedOften(500, 1), 500, false},
        // 3,000 bytes of Do and one form of 300: far fewer than the 10,000 squares it paints.
        {"a form of 20 squares painted 500 times", formPaintedOften(500, 20), 10'000, true},
        {"a form that paints itself twice", formRingPdf(1, 2), 65'535, true},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PDFDocument doc = PDFImporter::document(files.write(QStringLiteral("page.pdf"), c.pdf));
        const PDFImporter::PageRun page = PDFImporter::interpretPage(doc, 1, 10, nullptr, nullptr, {0, 1});
        const qint64 bound = streamBytes(c.pdf);
        EXPECT_EQ(page.cutAt, c.cut ? std::optional<qint64>(bound) : std::nullopt);
        EXPECT_EQ(PDFImporter::layerCount(page.layers), c.cut ? bound : c.layers);
    }
}

// Pages whose objects are all written in the file import whole, however many there are: a
// scatter plot of 20,000 dots, drawn as paths or each painted by a marker form, once ended at
// 10,000 layers.
TEST(PdfBudget, PagesWhoseObjectsAreAllWrittenImportWhole)
{
    PdfFiles files;
    for (const bool markers : {false, true}) {
        SCOPED_TRACE(markers ? "markers" : "paths");
        QString notice = "left from before";
        const QuorlDocument doc =
            PDFImporter::makeDocument(files.write(QStringLiteral("Scatter.pdf"), scatterPdf(20'000, markers)), nullptr,
                                      &notice);
        EXPECT_EQ(notice, "");
        ASSERT_EQ(doc.artboards.size(), 1);
        EXPECT_EQ(doc.artboards[0].layers.size(), 20'000);
    }
}

// Forms that paint one another fan out to tens of thousands of layers from a few hundred bytes:
// the page ends within 10,000 layers and one for each byte of its content and forms, with the
// layers it made first, and says so.
TEST(PdfBudget, FormsThatPaintOneAnotherEndAtTheBoundOnLayers)
{
    struct Case {
        const char *name;
        int forms, fanOut;
        bool transparency, clipped;
        int squares;
    } cases[] = {
        {"a form that paints itself twice", 1, 2, false, false, 1},
        {"two transparency groups that paint each other twice", 2, 2, true, false, 1},
        {"the same with four squares a form, 137,611 layers unbounded", 2, 2, true, false, 4},
        {"a clipped form that paints itself three times", 1, 3, false, true, 1},
        {"clipped transparency groups", 3, 2, true, true, 1},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = formRingPdf(c.forms, c.fanOut, c.transparency, c.clipped, c.squares);
        EXPECT_LT(bytes.size(), 1500);
        const qint64 bound = 10'000 + streamBytes(bytes);
        const QString path = files.write(QStringLiteral("Ring.pdf"), bytes);
        const PDFImporter::PageRun page = PDFImporter::interpretPage(PDFImporter::document(path), 1, 10);
        EXPECT_EQ(page.cutAt, bound);
        // The groups still open when the page ended close around what they hold.
        const qint64 layers = PDFImporter::layerCount(page.layers);
        EXPECT_GE(layers, bound);
        EXPECT_LE(layers, bound + 2 * PDFInterpreter::maxFormDepth);
        QString notice;
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice);
        EXPECT_EQ(PDFImporter::layerCount(doc.artboards[0].layers), layers);
        EXPECT_EQ(notice, cutNotice("Ring.pdf", bound));
    }
}

// Pages that each paint a form of their own that paints itself: 25 of them, 11 KB, made 19
// pages of 10,000 layers and more, 190,000 nested layers in all. The first page spends what the
// document allows beyond the content its pages read; the second ends at its own content, the
// rest are left out, and the import says so; four pages show it (each of them used to come in).
TEST(PdfBudget, SelfDrawingPagesEndWithinTheFilesSize)
{
    constexpr int pageCount = 4;
    const QByteArray bytes = selfDrawingPagesPdf(pageCount);
    PdfFiles files;
    QString notice;
    const QuorlDocument doc = PDFImporter::makeDocument(files.write(QStringLiteral("Pages.pdf"), bytes), nullptr, &notice);
    ASSERT_EQ(doc.artboards.size(), 2);
    const qint64 perPage = streamBytes(bytes) / pageCount;
    EXPECT_EQ(notice, cutNotice("Pages.pdf", 10'000 + perPage) + " "
                          + cutNotice("Pages.pdf", perPage).replace(QStringLiteral("Page 1"), QStringLiteral("Page 2"))
                          + " Pages.pdf has more than "
                          + QLocale(QLocale::English, QLocale::UnitedStates).toString(10'000 + 2 * perPage)
                          + " layers: pages 3 to 4 were not imported.");
    EXPECT_LE(PDFImporter::layerCount(doc.artboards[0].layers) + PDFImporter::layerCount(doc.artboards[1].layers),
              10'000 + 2 * perPage + 4 * PDFInterpreter::maxFormDepth);
}

// A document takes layers from its pages in order up to its own bound: the page that would
// pass it and every page after it are left out, and the import says which.
TEST(PdfBudget, PagesPastTheDocumentsBoundOnLayersAreLeftOut)
{
    struct Case {
        QList<int> squares;  // per page
        qint64 bound;
        int pages;
        std::optional<PDFImporter::LeftOut> leftOut;
    } cases[] = {
        {{30, 30, 30, 30, 30}, 100, 3, PDFImporter::LeftOut{4, 5, 100}},
        {{30, 30, 30, 30, 30}, 90, 3, PDFImporter::LeftOut{4, 5, 90}},  // exactly at the bound: page 3 stays
        {{30, 30, 30, 0, 30}, 90, 4, PDFImporter::LeftOut{5, 5, 90}},   // a blank page adds nothing
        {{30, 30, 30, 30, 30}, 150, 5, std::nullopt},
        // Page 1 ends at 10 layers, as the bound on a page ends it, and fills the document.
        {{30, 30, 30, 30, 30}, 10, 1, PDFImporter::LeftOut{2, 5, 10}},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bound);
        QList<TestPage> pages;
        for (int n : c.squares)
            pages.append(TestPage{squares(n)});
        const PDFDocument doc = PDFImporter::document(files.write(QStringLiteral("Pages.pdf"), makePdf(pages)));
        // Pages and the document with no layers for content: the document ends at the bound.
        const PDFImporter::DocumentRule rule{{c.bound, 0}, std::numeric_limits<qint64>::max(), {c.bound, 0}};
        const PDFImporter::Pages read = PDFImporter::interpretPages(doc, int(pages.size()), 10, nullptr, rule);
        EXPECT_EQ(read.pages.size(), c.pages);
        EXPECT_EQ(read.leftOut, c.leftOut);
        const QList<PDFImporter::CutPage> cut = c.bound == 10 ? QList<PDFImporter::CutPage>{{1, 10}} : QList<PDFImporter::CutPage>{};
        EXPECT_EQ(read.cut, cut);
    }
}

// What pages make beyond the content they read, forms painting forms, comes out of one
// allowance for the whole document: the page that would pass it is read again and ends at its
// own content and what is left, the pages after it are left out, and the import says which.
// Pages that make no more than they read come in whatever was spent before them.
TEST(PdfBudget, WhatPagesMakeBeyondTheirContentComesOutOfOneAllowance)
{
    // A page that amplifies paints a form of its own, of 20 squares, 100 times: 2,000 layers
    // from 600 bytes of Do and the form's. An honest page writes out 200 squares.
    QByteArray marker;
    for (int i = 0; i < 20; ++i)
        marker += QByteArray::number(12 * i) + " 0 10 10 re f ";
    const qint64 read = 600 + marker.size();
    const qint64 excess = 2'000 - read;
    using PDFImporter::LeftOut;
    struct Case {
        const char *name;
        QList<bool> amplifies;  // per page
        qint64 allowance;
        int pages;
        qint64 cutAt;  // of the last page taken, beyond its own content; -1: not cut
        std::optional<LeftOut> leftOut;
    } cases[] = {
        {"all four fit", {true, true, true, true}, 4 * excess, 4, -1, std::nullopt},
        {"the third passes it", {true, true, true, true}, 2 * excess + 100, 3, 100, LeftOut{4, 4, 4'100 + read}},
        {"an honest page after it was spent", {true, false, true, false}, excess, 3, 0, LeftOut{4, 4, 2'200 + read}},
        {"none to spend", {true, true}, 0, 1, 0, LeftOut{2, 2, read}},
        {"the last page passes it", {true, true}, excess + 50, 2, 50, std::nullopt},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype n = c.amplifies.size();
        QList<TestPage> pages;
        QList<QByteArray> forms;
        for (qsizetype k = 0; k < n; ++k) {
            const QByteArray own = "<< /XObject << /M " + QByteArray::number(3 + 2 * n + k) + " 0 R >> >>";
            pages.append(c.amplifies[k] ? TestPage{QByteArray("/M Do ").repeated(100), own} : TestPage{squares(200)});
            forms.append("<< /Type /XObject /Subtype /Form /BBox [0 0 500 500] /Length "
                         + QByteArray::number(marker.size()) + " >>\nstream\n" + marker + "\nendstream");
        }
        const PDFDocument doc = PDFImporter::document(files.write(QStringLiteral("Pages.pdf"), makePdf(pages, forms)));
        PDFImporter::DocumentRule rule;
        rule.amplification = c.allowance;
        const PDFImporter::Pages got = PDFImporter::interpretPages(doc, int(n), 10, nullptr, rule);
        ASSERT_EQ(got.pages.size(), c.pages);
        const QList<PDFImporter::CutPage> cut =
            c.cutAt < 0 ? QList<PDFImporter::CutPage>{} : QList<PDFImporter::CutPage>{{c.pages, c.cutAt + read}};
        EXPECT_EQ(got.cut, cut);
        EXPECT_EQ(got.leftOut, c.leftOut);
        if (c.cutAt >= 0) {
            EXPECT_EQ(PDFImporter::layerCount(got.pages.last().layers), c.cutAt + read);
        }
    }
}

// A border or a logo that every page paints from one form is written once in the file and
// drawn on every page: a hundred pages of it import whole, as they did when a document took a
// fixed 200,000 layers.
TEST(PdfBudget, PagesThatPaintOneSharedFormImportWhole)
{
    constexpr int pageCount = 100, paths = 300;
    PdfFiles files;
    QString notice = "left from before";
    const QuorlDocument doc = PDFImporter::makeDocument(
        files.write(QStringLiteral("Border.pdf"), sharedFormPagesPdf(pageCount, paths)), nullptr, &notice);
    EXPECT_EQ(notice, "");
    ASSERT_EQ(doc.artboards.size(), pageCount);
    qint64 layers = 0;
    for (const Artboard &a : doc.artboards)
        layers += PDFImporter::layerCount(a.layers);
    EXPECT_EQ(layers, qint64(pageCount) * paths);
}

TEST(PdfBudget, NoticesSayWhatWasLeftOut)
{
    using PDFImporter::CutPage;
    using PDFImporter::LeftOut;
    struct Case {
        QList<CutPage> cut;
        std::optional<LeftOut> leftOut;
        QString notice;
        QList<CutPage> outOfMemory = {};
        QList<PDFImporter::JoinedStrokes> joined = {};
    } cases[] = {
        {{}, std::nullopt, ""},
        {{{3, 10'040}}, std::nullopt, "Page 3 of Map.pdf has more than 10,040 layers: only its first 10,040 were imported."},
        {{{3, 10'040}, {7, 10'040}, {9, 10'040}}, std::nullopt,
         "Pages 3, 7 and 9 of Map.pdf have more than 10,040 layers each: only the first 10,040 of each were imported."},
        {{{1, 10'040}, {2, 10'040}, {3, 10'040}, {4, 10'040}, {5, 10'040}, {6, 10'040}, {7, 10'040}}, std::nullopt,
         "Pages 1, 2, 3, 4, 5 and 2 more of Map.pdf have more than 10,040 layers each: only the first 10,040 of each "
         "were imported."},
        // Pages that ended at different bounds are named by bound, in the order of their first page.
        {{{2, 10'500}, {4, 10'040}, {6, 10'500}}, std::nullopt,
         "Pages 2 and 6 of Map.pdf have more than 10,500 layers each: only the first 10,500 of each were imported. "
         "Page 4 of Map.pdf has more than 10,040 layers: only its first 10,040 were imported."},
        {{}, LeftOut{21, 100, 250'000}, "Map.pdf has more than 250,000 layers: pages 21 to 100 were not imported."},
        {{{2, 10'040}}, LeftOut{100, 100, 20'100},
         "Page 2 of Map.pdf has more than 10,040 layers: only its first 10,040 were imported. Map.pdf has more than "
         "20,100 layers: page 100 was not imported."},
        // Pages that ended at the memory their layers and images may take, in its words.
        {{}, std::nullopt,
         "Page 1 of Map.pdf needs more than 0.50 GiB of memory, the most a document may take on this computer: only "
         "what it drew before was imported.",
         {{1, qint64(512) << 20}}},
        {{}, std::nullopt,
         "Pages 2 and 3 of Map.pdf need more than 12.0 GiB of memory, the most a document may take on this computer: "
         "only what they drew before was imported.",
         {{2, qint64(12) << 30}, {3, qint64(12) << 30}}},
        // Strokes joined past a page's bound: how many, and into how many layers.
        {{}, std::nullopt,
         "Page 1 of Map.pdf has more than 147,563 layers: the 601,419 strokes past them were joined into 74 layers.",
         {}, {{1, 147'563, 601'419, 74, false}}},
        {{{2, 10'040}}, std::nullopt,
         "Page 2 of Map.pdf has more than 10,040 layers: the stroke past them was joined into 1 layer, and what it "
         "drew after them was not imported.",
         {}, {{2, 10'040, 1, 1, true}}},
        // Strokes joined within the bound for the memory their layers took: memory, in the words of
        // the budget, never a count of layers the page is not bound to.
        {{}, std::nullopt,
         "Page 1 of Map.pdf needs more than 0.10 GiB of memory for a layer per path, half the most a document "
         "may take on this computer: 28,189 of its strokes were joined into 7 layers.",
         {}, {{1, qint64(105) << 20, 28'189, 7, false, true}}},
        {{}, std::nullopt,
         "Page 1 of Map.pdf needs more than 1.50 GiB of memory for a layer per path, half the most a document "
         "may take on this computer: 1 of its strokes was joined into 1 layer.",
         {}, {{1, qint64(3) << 29, 1, 1, false, true}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PDFImporter::notice(QStringLiteral("Map.pdf"), c.cut, c.leftOut, {}, {}, c.outOfMemory, c.joined),
                  c.notice);
}

// A page of 30,000 strokes of one look fits the bound on layers many times over: it has a layer
// for each path, as it had before strokes past 10,000 layers came to share layers.
TEST(PdfBudget, APageWithinItsBoundOnLayersHasALayerForEachPath)
{
    PdfFiles files;
    QString notice = "left from before";
    const QuorlDocument doc = PDFImporter::makeDocument(
        files.write(QStringLiteral("Strokes.pdf"), makePdf({TestPage{strokedLines(30'000)}})), nullptr, &notice);
    EXPECT_EQ(notice, "");
    ASSERT_EQ(doc.artboards.size(), 1);
    const QList<Layer> &layers = doc.artboards[0].layers;
    ASSERT_EQ(layers.size(), 30'000);
    EXPECT_TRUE(std::all_of(layers.cbegin(), layers.cend(), [](const Layer &l) {
        return l->shape && l->shape->subpaths.size() == 1 && l->shape->subpaths[0].nodes.size() == 2;
    }));
}

// A page of marks that never merge (fills, or strokes whose looks alternate) ends where its layers
// would pass the memory a document may take, as the images of a document do, with the layers it
// made first, and says so in that budget's words: it once took all the memory there was.
TEST(PdfBudget, APagePastTheMemoryForItsLayersEndsThereAndSaysSo)
{
    constexpr quint64 budget = 4 << 20;
    for (const bool strokes : {false, true}) {
        SCOPED_TRACE(strokes ? "strokes in two colours" : "squares");
        PdfFiles files;
        const QString path = files.write(QStringLiteral("Marks.pdf"), deflatedPagePdf(unmergedMarks(200'000, strokes)));
        QString notice;
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice, budget);
        ASSERT_EQ(doc.artboards.size(), 1);
        const QList<Layer> &layers = doc.artboards[0].layers;
        // As many as the budget holds, the first drawn, and not one more.
        EXPECT_GT(layers.size(), 100);
        EXPECT_LE(LayerMemory::of(layers), budget);
        EXPECT_GT(LayerMemory::of(layers) + LayerMemory::own(layers.last()) + LayerMemory::characterBytes, budget);
        EXPECT_EQ(layers.last()->name, QStringLiteral("Path %1").arg(layers.size()));
        EXPECT_EQ(notice, QStringLiteral("Page 1 of Marks.pdf needs more than 0.00 GiB of memory, the most a document "
                                         "may take on this computer: only what it drew before was imported."));
    }
}

// A page of very many lines of one look within its bound on layers, whose layers would pass the
// memory a document may take, once ended there with none of the lines past it. Once its layers
// hold half that memory, the lines past them are joined and the page comes in whole, saying how
// many were joined; any other path past that point still has a layer of its own.
TEST(PdfBudget, LinesPastHalfTheMemoryForLayersAreJoinedAndThePageComesInWhole)
{
    constexpr quint64 budget = 8 << 20;
    constexpr int lines = 10'000;
    const struct {
        const char *name;
        QByteArray after;  // painted after the lines
        qsizetype ownLayersAfter;
    } cases[] = {
        {"lines alone", {}, 0},
        {"then two squares", "0 0 9 9 re f 20 20 9 9 re f\n", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfFiles files;
        const QString path = files.write(QStringLiteral("Lines.pdf"), deflatedPagePdf(strokedLines(lines) + c.after));
        QString notice;
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice, budget);
        ASSERT_EQ(doc.artboards.size(), 1);
        const QList<Layer> &layers = doc.artboards[0].layers;
        // A layer for each line while the layers hold less than half the memory.
        qsizetype own = 0;
        quint64 held = 0;
        while (own < layers.size() && layers[own]->shape && layers[own]->shape->subpaths.size() == 1
               && held < budget / 2) {
            held += LayerMemory::own(layers[own]);
            ++own;
        }
        EXPECT_GT(own, 100);
        EXPECT_GE(held, budget / 2);
        EXPECT_LT(held, budget / 2 + LayerMemory::own(layers[0]) * 2);
        // Then every line, each once, in layers that hold many.
        qsizetype drawn = own, joinedInto = 0;
        for (qsizetype i = own; i < layers.size() - c.ownLayersAfter; ++i) {
            ASSERT_TRUE(layers[i]->shape);
            EXPECT_GT(layers[i]->shape->subpaths.size(), 1) << i;
            drawn += layers[i]->shape->subpaths.size();
            ++joinedInto;
        }
        EXPECT_EQ(drawn, lines);
        for (qsizetype i = layers.size() - c.ownLayersAfter; i < layers.size(); ++i)
            EXPECT_EQ(layers[i]->shape->fillType, PaintType::solid);
        EXPECT_LE(LayerMemory::of(layers), budget);
        // Memory is the cause, in the budget's words: the layers made before are no bound of the page.
        EXPECT_EQ(notice, QStringLiteral("Page 1 of Lines.pdf needs more than %1 GiB of memory for a layer per path, "
                                         "half the most a document may take on this computer: %2 of its strokes "
                                         "were joined into %3 layers.")
                              .arg(PixelBudget::gibibytes(budget / 2), QLocale(QLocale::English).toString(lines - own),
                                   QString::number(joinedInto)));
    }
}

namespace {

// A Flate stream of these bytes, as PDF files hold them.
QByteArray flated(const QByteArray &bytes) { return qCompress(bytes, 9).mid(4); }

// What the layers of the file take themselves, beside their pixels: the budget holds them too.
quint64 layersTake(const QString &path)
{
    quint64 bytes = 0;
    for (const Artboard &a : PDFImporter::makeDocument(path).artboards)
        bytes += LayerMemory::of(a.layers);
    return bytes;
}

}  // namespace

TEST(PdfBudget, ImportsWhoseImagesPassTheBudgetForADocumentsImagesAreRefused)
{
    // A page holds each image it decodes, at the size its decoder makes, each image layer it
    // makes (four bytes a pixel, and the layer itself), and the data of a stencil or sample image
    // while its pixels are made from it, no more of it than its rows read; the pages before it
    // keep what their layers keep. At its bound the file imports; a byte less refuses it, saying
    // so in the budget's words.
    const QByteArray gray = imageObject(64, 64, "/ColorSpace /DeviceGray", QByteArray(64 * 64, '\x80'));
    const quint64 small = 64 * 64 * 4;
    const QByteArray drawn = "q 16 0 0 16 0 0 cm /Im Do Q\n";
    // Sixteen bits a sample: its data takes more than its pixels.
    const QByteArray deep =
        imageObject(64, 64, "/ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter /FlateDecode",
                    flated(QByteArray(64 * 64 * 6, '\x80')));
    // Declared 1 × 1, its data inflates to 64 MiB: the one byte its row reads is all it takes.
    const QByteArray understated =
        imageObject(1, 1, "/ColorSpace /DeviceGray /Filter /FlateDecode", flated(QByteArray(64 << 20, '\x80')));
    struct Case {
        const char *what;
        QByteArray file;
        quint64 bound;
        int layers;
        bool layersAtThePeak = true;  // the layers kept beside the pixels at the most held
        // A byte less: the page ends with this many layers and says so, its own pictures being
        // what fills the memory (0: the import is refused).
        int endsWith = 0;
    } cases[] = {
        {"a JPEG declared 16 × 16 that decodes to 512 × 512",
         makePdf({TestPage{drawn, "<< /XObject << /Im 5 0 R >> >>"}},
                 {imageObject(16, 16, "/Filter /DCTDecode", flatJpeg(512, 512))}),
         2 * 512 * 512 * 4, 1},
        {"JPEG 2000 declared 16 × 16 that decodes to 1024 × 1024",
         makePdf({TestPage{drawn, "<< /XObject << /Im 5 0 R >> >>"}},
                 {imageObject(16, 16, "/Filter /JPXDecode", blankJpx(1024, 1024))}),
         2 * 1024 * 1024 * 4, 1},
        {"three pages whose images fit one by one but not together: the third beside what two keep",
         makePdf(QList<TestPage>(3, TestPage{drawn, "<< /XObject << /Im 9 0 R >> >>"}), {gray}), 4 * small, 3},
        {"one image drawn ten times", makePdf({TestPage{drawn.repeated(10), "<< /XObject << /Im 5 0 R >> >>"}}, {gray}),
         11 * small, 10, true, 9},
        // Its data is given back before its layer is kept, which takes less than the data did.
        {"a Flate image of sixteen bits a sample, its data beside its pixels",
         makePdf({TestPage{drawn, "<< /XObject << /Im 5 0 R >> >>"}}, {deep}), 64 * 64 * 6 + small, 1, false},
        {"a Flate image whose dictionary understates its data",
         makePdf({TestPage{drawn, "<< /XObject << /Im 5 0 R >> >>"}}, {understated}), 2 * 4, 1},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = files.write(QStringLiteral("Pictures.pdf"), c.file);
        const quint64 bound = c.bound + (c.layersAtThePeak ? layersTake(path) : 0);
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, nullptr, bound);
        qsizetype layers = 0;
        for (const Artboard &a : doc.artboards)
            layers += a.layers.size();
        EXPECT_EQ(layers, c.layers);
        if (c.endsWith > 0) {
            QString notice;
            EXPECT_EQ(PDFImporter::makeDocument(path, nullptr, &notice, bound - 1).artboards[0].layers.size(), c.endsWith);
            EXPECT_EQ(notice, QStringLiteral("Page 1 of Pictures.pdf needs more than %1 GiB of memory, the most a "
                                             "document may take on this computer: only what it drew before was imported.")
                                  .arg(PixelBudget::gibibytes(bound - 1)));
            continue;
        }
        try {
            PDFImporter::makeDocument(path, nullptr, nullptr, bound - 1);
            ADD_FAILURE() << "imported past the budget";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Couldn\u2019t import \u201cPictures.pdf\u201d: %1.")
                                       .arg(PixelBudget::exceededMessage(bound - 1)));
        }
    }
}

TEST(PdfBudget, APagesImageOfAnyCountOfPixelsImportsWhenTheBudgetHoldsIt)
{
    // One image of 6400 × 6400 (41 megapixels, a scan of a few hundred dpi) on the page, drawn
    // at its size: it takes its pixels decoded and those of its layer, and imports whole at that
    // budget, as a stencil mask, a JPEG or JPEG 2000 data; a byte less refuses it in the
    // budget's words.
    constexpr int side = 6400;
    constexpr quint64 pixels = 2 * quint64(side) * side * 4;
    const QByteArray drawn = "q 6400 0 0 6400 0 0 cm /Im Do Q";
    struct Case {
        const char *what;
        QByteArray object;
    } cases[] = {
        {"a stencil mask", imageObject(side, side, "/ImageMask true /Filter /FlateDecode",
                                       flated(QByteArray(qsizetype(side) / 8 * side, '\0')))},
        {"JPEG", imageObject(side, side, "/Filter /DCTDecode", flatJpeg(side, side))},
        {"JPEG 2000", imageObject(side, side, "/Filter /JPXDecode", blankJpx(side, side))},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            files.write(QStringLiteral("Scan.pdf"), makePdf({TestPage{drawn, "<< /XObject << /Im 5 0 R >> >>"}}, {c.object}));
        const quint64 bound = pixels + layersTake(path);
        {
            QString notice;
            const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice, bound);
            ASSERT_EQ(doc.artboards.size(), 1);
            ASSERT_EQ(doc.artboards[0].layers.size(), 1);
            ASSERT_TRUE(doc.artboards[0].layers[0]->raster);
            EXPECT_EQ(doc.artboards[0].layers[0]->raster->image.image().size(), QSize(side, side));
            EXPECT_EQ(notice, QString());
        }
        try {
            PDFImporter::makeDocument(path, nullptr, nullptr, bound - 1);
            ADD_FAILURE() << "imported past the budget";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Couldn\u2019t import \u201cScan.pdf\u201d: %1.")
                                       .arg(PixelBudget::exceededMessage(bound - 1)));
        }
    }
}

// A page of many small pictures, each an image of its own: their pixels are nothing beside the
// budget, their layers are what fill it, as a page of paths fills it. The page once was refused
// whole ("the document's images need more than …"); it comes in with the pictures that fit, says
// where it stopped in the budget's words, and what it holds is within the budget.
TEST(PdfBudget, APageOfManySmallPicturesImportsWhatFits)
{
    constexpr int pictures = 3'000;
    QByteArray content, names;
    QList<QByteArray> objects;
    for (int i = 0; i < pictures; ++i) {
        const QByteArray name = "/I" + QByteArray::number(i);
        content += "q 2 0 0 2 " + QByteArray::number(i % 300 * 2) + ' ' + QByteArray::number(i / 300 * 2) + " cm "
                   + name + " Do Q\n";
        names += name + ' ' + QByteArray::number(5 + i) + " 0 R ";
        objects.append(imageObject(2, 2, "/ColorSpace /DeviceGray", QByteArray(4, char(i % 256))));
    }
    PdfFiles files;
    const QString path =
        files.write(QStringLiteral("Pictures.pdf"), makePdf({TestPage{content, "<< /XObject << " + names + ">> >>"}}, objects));
    constexpr quint64 budget = 4 << 20;
    QString notice;
    const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice, budget);
    ASSERT_EQ(doc.artboards.size(), 1);
    const QList<Layer> &layers = doc.artboards[0].layers;
    EXPECT_GT(layers.size(), 100);
    EXPECT_LT(layers.size(), pictures);
    EXPECT_TRUE(std::all_of(layers.cbegin(), layers.cend(), [](const Layer &l) { return l->raster.has_value(); }));
    EXPECT_LE(PDFImporter::keptBytes(layers), budget);
    EXPECT_EQ(notice, QStringLiteral("Page 1 of Pictures.pdf needs more than %1 GiB of memory, the most a document may "
                                     "take on this computer: only what it drew before was imported.")
                          .arg(PixelBudget::gibibytes(budget)));
    // With room for them all, they all come in.
    EXPECT_EQ(PDFImporter::makeDocument(path, nullptr, nullptr, 64 << 20).artboards[0].layers.size(), pictures);
}

TEST(PdfImporter, ImagesThatCannotBeReadAreNamedInTheNotice)
{
    using PDFImporter::UnreadImages;
    struct Case {
        QList<UnreadImages> unread;
        QString notice;
    } cases[] = {
        {{{4, 1}}, "An image on page 4 of Map.pdf could not be read and was not imported."},
        {{{1, 24}}, "24 images on page 1 of Map.pdf could not be read and were not imported."},
        {{{2, 1}, {5, 2}, {9, 1}}, "4 images on pages 2, 5 and 9 of Map.pdf could not be read and were not imported."},
        {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1000}},
         "1,006 images on pages 1, 2, 3, 4, 5 and 2 more of Map.pdf could not be read and were not imported."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PDFImporter::notice(QStringLiteral("Map.pdf"), {}, std::nullopt, c.unread), c.notice);
    // After what the bounds on layers left out.
    EXPECT_EQ(PDFImporter::notice(QStringLiteral("Map.pdf"), {{3, 10'040}}, std::nullopt, {{3, 1}}),
              "Page 3 of Map.pdf has more than 10,040 layers: only its first 10,040 were imported. An image on page 3 "
              "of Map.pdf could not be read and was not imported.");

    // Images whose data is too short for their rows, painted on pages 1 and 3, one of them twice
    // and one on both pages (each counted once a page), beside one that reads; page 2 has only
    // that one. A page run on its own counts its own.
    const QByteArray good = imageObject(2, 2, "/ColorSpace /DeviceGray", QByteArray(4, '\x80'));
    const QByteArray shortRows = imageObject(4, 4, "/ColorSpace /DeviceGray", QByteArray(15, '\x80'));
    const QByteArray unknownFilter = imageObject(4, 4, "/ColorSpace /DeviceGray /Filter /NoSuchDecode", QByteArray(16, '\x80'));
    const QByteArray resources = "<< /XObject << /G 9 0 R /S 10 0 R /U 11 0 R >> >>";
    const QByteArray file = makePdf({TestPage{"/S Do /G Do /S Do /U Do", resources}, TestPage{"/G Do", resources},
                                     TestPage{"/U Do", resources}},
                                    {good, shortRows, unknownFilter});
    PdfFiles files;
    const QString path = files.write(QStringLiteral("Broken.pdf"), file);
    QString notice;
    const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, &notice);
    ASSERT_EQ(doc.artboards.size(), 3);
    EXPECT_EQ(doc.artboards[0].layers.size(), 1);
    EXPECT_EQ(doc.artboards[1].layers.size(), 1);
    EXPECT_TRUE(doc.artboards[2].layers.isEmpty());
    EXPECT_EQ(notice, "3 images on pages 1 and 3 of Broken.pdf could not be read and were not imported.");
    const PDFDocument pdf = PDFImporter::document(path);
    EXPECT_EQ(PDFImporter::interpretPage(pdf, 1, 10).imagesUnread, 2);
    EXPECT_EQ(PDFImporter::interpretPage(pdf, 2, 10).imagesUnread, 0);
}

namespace {

// A page that paints a gray image of `side` × `side` (pixels of value `shade`) at its own size,
// after `paths` rectangles drawn first: the more there are, the later the page reaches its image.
TestPage picturePage(int object, int side, int paths = 0)
{
    QByteArray content;
    for (int i = 0; i < paths; ++i)
        content += QByteArray::number(i % 500) + " " + QByteArray::number(i / 500) + " 1 1 re f\n";
    content += "q " + QByteArray::number(side) + " 0 0 " + QByteArray::number(side) + " 0 0 cm /Im Do Q\n";
    return TestPage{content, "<< /XObject << /Im " + QByteArray::number(object) + " 0 R >> >>"};
}

QByteArray grayImage(int side, char shade)
{
    return imageObject(side, side, "/ColorSpace /DeviceGray /Filter /FlateDecode",
                       flated(QByteArray(qsizetype(side) * side, shade)));
}

}  // namespace

TEST(PdfBudget, PagesReadSideBySideHoldTheirImagesToOneBudget)
{
    // Page 1 reaches its large image late, after thousands of paths; pages 2 to 9, each a small
    // image, are done long before. Read one after another the pages fit: page 1's image and its
    // layer, then each small page beside what the pages before it keep. Read side by side, the
    // small pages must give their memory back when page 1 needs it and be read again after it.
    // What the pages hold at once never passes the budget; at a byte less than the pages read one
    // after another need, the import is refused, every time.
    constexpr int large = 512, smallSide = 256;
    constexpr quint64 largeBytes = quint64(large) * large * 4, smallBytes = quint64(smallSide) * smallSide * 4;
    constexpr int pageCount = 9;
    QList<TestPage> pages{picturePage(3 + 2 * pageCount, large, 20'000)};
    for (int k = 1; k < pageCount; ++k)
        pages.append(picturePage(4 + 2 * pageCount + k - 1, smallSide));
    QList<QByteArray> objects{grayImage(large, '\x40')};
    for (int k = 1; k < pageCount; ++k)
        objects.append(grayImage(smallSide, char(0x40 + k)));
    PdfFiles files;
    const QString path = files.write(QStringLiteral("Album.pdf"), makePdf(pages, objects));
    const PDFDocument doc = PDFImporter::document(path);
    // What the layers take themselves, beside their pixels: the first page's, and all pages'.
    const QList<PDFImporter::Page> whole = PDFImporter::interpretPages(doc, pageCount, 10).pages;
    ASSERT_EQ(whole.size(), pageCount);
    const quint64 firstLayers = LayerMemory::of(whole[0].layers);
    quint64 allLayers = 0;
    for (const PDFImporter::Page &page : whole)
        allLayers += LayerMemory::of(page.layers);
    // The most any page holds beside the pages before it (its image decoded and its layer, its
    // data given back by then): the last, beside all the others' layers.
    const quint64 need = std::max(2 * largeBytes + firstLayers, largeBytes + pageCount * smallBytes + allLayers);
    ASSERT_GT(need, 2 * largeBytes + firstLayers);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        PDFImageBudget fits(need);
        const PDFImporter::Pages read = PDFImporter::interpretPages(doc, pageCount, 10, nullptr, {}, &fits);
        ASSERT_EQ(read.pages.size(), pageCount);
        for (int k = 0; k < pageCount; ++k) {
            SCOPED_TRACE(k + 1);
            ASSERT_EQ(read.pages[k].layers.size(), k == 0 ? 20'001 : 1);
            const QImage image = read.pages[k].layers.last()->raster->image.image();
            EXPECT_EQ(image.width(), k == 0 ? large : smallSide);
            EXPECT_EQ(qRed(image.pixel(0, 0)), 0x40 + k);
        }
        EXPECT_LE(fits.peak(), need);
        // Only the layers are kept once the pages are done: their pixels, and themselves.
        EXPECT_EQ(fits.held(), largeBytes + (pageCount - 1) * smallBytes + allLayers);

        PDFImageBudget tight(need - 1);
        try {
            PDFImporter::interpretPages(doc, pageCount, 10, nullptr, {}, &tight);
            ADD_FAILURE() << "imported past the budget";
        } catch (const MediaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Couldn\u2019t import \u201cAlbum.pdf\u201d: %1.")
                                       .arg(PixelBudget::exceededMessage(need - 1)));
        }
        EXPECT_LE(tight.peak(), need - 1);
    }
}
