// Opening PDF files as documents and placing their pages.

#include "editor/editor_model.h"
#include "model/media_error.h"
#include "editor/files/recents.h"
#include "model/layer_memory.h"

#include "../pdf/pdf_test_support.h"
#include "../support/fake_system.h"
#include "editor_test_support.h"

#include <QCoroTask>

#include <cerrno>
#include <cstring>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorPdfTest : public EditorFolderFixture {
protected:
    PrivateSettings settings;

    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("editor-pdf")));
        EditorFolderFixture::SetUp();
    }
    void TearDown() override { settings.end(); }

    QString pdf(const QString &name, const QList<TestPage> &pages)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(makePdf(pages));
        return path(name);
    }
};

TEST_F(EditorPdfTest, OpeningReplacesTheDocument)
{
    const QString file = pdf("Brochure.pdf", {TestPage{"0 0 10 10 re f"}, TestPage{"0 0 10 10 re f"}});
    EXPECT_TRUE(QCoro::waitFor(model.load(file)));
    EXPECT_EQ(model.document().artboards.size(), 2);
    EXPECT_FALSE(model.fileURL());
    EXPECT_EQ(model.documentName(), "Brochure");
    EXPECT_EQ(model.mode(), WorkspaceMode::design);
    EXPECT_TRUE(model.undoStack().isEmpty());
    EXPECT_EQ(Recents::paths().size(), 1);
}

TEST_F(EditorPdfTest, PlacingAddsOneFittedCentredGroup)
{
    // A 2000 × 1000 page into the 1080 × 1350 document: scale 0.54, centred.
    const QString wide = pdf("Wide.pdf", {TestPage{"0 0 1000 500 re f", "<< >>", "[0 0 2000 1000]"}});
    const QUuid id = QCoro::waitFor(model.placePDF(wide, 1));
    const Layer g = *model.layer(id);
    EXPECT_EQ(g->name, "Wide");
    EXPECT_DOUBLE_EQ(g->transform.scale->base.width(), 0.54);
    // The path's page centre (500, 750) lands at 0.54 × ((500, 750) − (1000, 500)) + (540, 675).
    const QPointF pathCentre = g->transform.at(0).map(g->children[0]->transform.position.base);
    EXPECT_NEAR(pathCentre.x(), 0.54 * (500 - 1000) + 540, 1e-9);
    EXPECT_NEAR(pathCentre.y(), 0.54 * (750 - 500) + 675, 1e-9);
    EXPECT_EQ(model.undoStack().size(), 1);

    // Page 3 of a two-page file places page 2; cream paper becomes a "Paper" layer at the bottom.
    const QString two = pdf("Two.pdf", {TestPage{"0 0 10 10 re f"}, TestPage{"1 0.9 0.8 rg 0 0 612 792 re f"}});
    const Layer placed = *model.layer(QCoro::waitFor(model.placePDF(two, 3)));
    ASSERT_EQ(names(placed->children), QStringList{"Paper"});
    EXPECT_EQ(placed->children[0]->shape->size().base, QSizeF(612, 792));
    EXPECT_EQ(placed->children[0]->shape->fill.base, RGBA(1, 0.9, 0.8, 1));
    EXPECT_DOUBLE_EQ(placed->transform.scale->base.width(), 1);
}

TEST_F(EditorPdfTest, FailuresShowAnAlertAndChangeNothing)
{
    const QString empty = pdf("Blank.pdf", {TestPage{""}, TestPage{""}});
    const QuorlDocument before = model.document();
    QCoro::waitFor(model.importFiles({empty, path("gone.ai")}));
    // A file that is not there is said to be missing, whatever its kind.
    EXPECT_EQ(ui.alerts, (QStringList{"Blank.pdf has nothing to place on page 1.",
                                      QStringLiteral("Couldn\u2019t open \u201cgone.ai\u201d: %1.")
                                          .arg(QString::fromLocal8Bit(std::strerror(ENOENT)))}));
    EXPECT_EQ(model.document(), before);
    EXPECT_TRUE(model.undoStack().isEmpty());
}

// A page that ends at its bound on layers comes in with the layers it made first, and the
// import says so: the commands a person gives in an alert, the others to their caller.
TEST_F(EditorPdfTest, AnImportThatLeftLayersOutSaysSo)
{
    const QString ring = path("Ring.pdf");
    {
        QFile f(ring);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(formRingPdf(1, 2));
    }
    // 10,000 layers and one for each of the 35 bytes of the page's content and its form.
    const QString said = "Page 1 of Ring.pdf has more than 10,035 layers: only its first 10,035 were imported.";
    EXPECT_TRUE(QCoro::waitFor(model.openPDF(ring)));
    EXPECT_EQ(ui.alerts, QStringList{said});
    EXPECT_EQ(model.document().artboards[0].layers.size(), 10'035);

    QCoro::waitFor(model.importFiles({ring}));
    EXPECT_EQ(ui.alerts, (QStringList{said, said}));
    EXPECT_EQ(model.document().artboards[0].layers.size(), 10'036);

    // Callers that pass a notice get it and no alert; a whole import empties it.
    QString notice = "left from before";
    QCoro::waitFor(model.openPDFDocument(ring, &notice));
    EXPECT_EQ(notice, said);
    QCoro::waitFor(model.placePDF(pdf("Small.pdf", {TestPage{"0 0 10 10 re f"}}), 1, &notice));
    EXPECT_EQ(notice, "");
    EXPECT_EQ(ui.alerts.size(), 2);
}

// A page that spends its work budget before it draws anything says so in the budget's words:
// opened, it comes in with what it drew (nothing) and the alert says why; placed, it is refused
// with the reason after the usual sentence. Both once passed in silence, the placing with
// nothing but "has nothing to place".
TEST_F(EditorPdfTest, APageThatSpendsItsWorkBudgetSaysSo)
{
    const QString work = path("Work.pdf");
    {
        QFile f(work);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pastTheWorkBudgetPdf());
    }
    const QString budget = "Page 1 of Work.pdf needs more than its work budget of 24,000,000 units (one for each token of "
                           "content): only what it drew before was imported.";
    EXPECT_TRUE(QCoro::waitFor(model.openPDF(work)));
    EXPECT_EQ(ui.alerts, QStringList{budget});
    EXPECT_TRUE(model.document().artboards[0].layers.isEmpty());

    const QuorlDocument before = model.document();
    QCoro::waitFor(model.importFiles({work}));
    EXPECT_EQ(ui.alerts, (QStringList{budget, "Work.pdf has nothing to place on page 1. " + budget}));
    EXPECT_EQ(model.document(), before);
    EXPECT_TRUE(model.undoStack().isEmpty());
}

// In a container's memory group the kernel ends the program that takes more than the group's
// limit, without a word: a page of 20,000 squares, a layer each, once came in whole in a group
// whose limit it would pass, and each placement again was given the machine's share however much
// the document held. The budget is the group's now: the first placement stops at it and says so,
// the second and third find nothing left and are refused saying why, and the document holds no
// more than the budget, so it can still be read, saved and opened again under that limit.
TEST_F(EditorPdfTest, PlacementsInAMemoryGroupStopAtTheBudgetTheFirstOneLeft)
{
    const QString marks = path("Marks.pdf");
    {
        QFile f(marks);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(deflatedPagePdf(unmergedMarks(20'000, false)));
    }
    constexpr quint64 MiB = quint64(1) << 20;
    QString notice;
    // Outside the group the page fits: it comes in whole.
    {
        const QUuid id = QCoro::waitFor(model.placePDF(marks, 1, &notice));
        EXPECT_EQ(notice, QString());
        EXPECT_EQ((*model.layer(id))->children.size(), 20'000);
        model.setDocument(QuorlDocument());
    }
    // A group of 256 MiB that uses 64 MiB: half its limit is the soft limit, and a quarter of
    // that, 32 MiB, what a document may take (what the group has left holds more).
    FakeSystem system;
    system.memoryGroup(256 * MiB, 64 * MiB, 64 * MiB);
    const quint64 budget = 32 * MiB;
    const QString stopped = "Page 1 of Marks.pdf needs more than 0.03 GiB of memory, the most a document may take on "
                            "this computer: only what it drew before was imported.";
    const QUuid first = QCoro::waitFor(model.placePDF(marks, 1, &notice));
    EXPECT_EQ(notice, stopped);
    const qsizetype placed = (*model.layer(first))->children.size();
    EXPECT_GT(placed, 1000);
    EXPECT_LT(placed, 20'000);
    const quint64 held = model.documentHolds();
    EXPECT_LE(held - LayerMemory::own(*model.layer(first)), budget);
    EXPECT_GT(held, budget - 16 * 1024);
    const QString nothing = "Marks.pdf has nothing to place on page 1. " + stopped;
    for (int again = 2; again <= 3; ++again) {
        SCOPED_TRACE(again);
        const QuorlDocument before = model.document();
        QCoro::waitFor(model.importPDF(marks));
        EXPECT_EQ(ui.alerts.value(again - 2), nothing);
        EXPECT_EQ(model.document(), before);
    }
    // Opened instead, the page stops at the same budget, whatever the document before held.
    EXPECT_TRUE(QCoro::waitFor(model.openPDF(marks)));
    EXPECT_EQ(ui.alerts, (QStringList{nothing, nothing, stopped}));
    EXPECT_LE(model.documentHolds(), budget);
    EXPECT_EQ(model.document().artboards[0].layers.size(), placed);
}

}  // namespace

namespace {

// Enough work that an import is still running when it is cancelled.
QList<TestPage> heavyPages()
{
    QByteArray content;
    for (int i = 0; i < 20000; ++i)
        content += QByteArray::number(i % 500) + " " + QByteArray::number(i % 700) + " 20 20 re f\n";
    return QList<TestPage>(40, TestPage{content});
}

}  // namespace

TEST_F(EditorPdfTest, ImportShowsProgressAndCancelPlacesNothing)
{
    const QString heavy = pdf("Heavy.pdf", heavyPages());
    const QuorlDocument before = model.document();
    QList<std::optional<double>> seen;
    QObject::connect(&model, &EditorModel::importProgressChanged, [&] { seen.append(model.importProgress()); });

    // Opening, cancelled at once: the document stays, no alert, the progress hides.
    QCoro::Task<bool> opening = model.openPDF(heavy);
    ASSERT_EQ(model.importProgress(), std::optional<double>(0.0));
    model.cancelImport();
    EXPECT_FALSE(model.importProgress());
    EXPECT_FALSE(QCoro::waitFor(std::move(opening)));
    EXPECT_EQ(model.document(), before);
    EXPECT_TRUE(ui.alerts.isEmpty());

    // Placing, cancelled: nothing placed, the null id.
    QCoro::Task<QUuid> placing = model.placePDF(heavy, 1);
    model.cancelImport();
    EXPECT_TRUE(QCoro::waitFor(std::move(placing)).isNull());
    EXPECT_EQ(model.document(), before);
    EXPECT_TRUE(model.undoStack().isEmpty());

    // A finished import ends its progress: it starts at 0, never goes back, ends hidden.
    seen.clear();
    const QString light = pdf("Light.pdf", {TestPage{"0 0 10 10 re f"}});
    EXPECT_TRUE(QCoro::waitFor(model.openPDF(light)));
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.first(), std::optional<double>(0.0));
    EXPECT_FALSE(seen.last());
    for (qsizetype i = 1; i + 1 < seen.size(); ++i)
        EXPECT_GE(*seen[i], *seen[i - 1]);
}
