#include "ui_test_support.h"
#include "../editor/held_writes.h"
#include "../support/flat_png.h"

#include "app/import_sheet.h"
#include "app/sheet_focus.h"
#include "app/window_editor_ui.h"
#include "editor/files/document_io.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

using namespace quorl;
using namespace quorl::test;

namespace {

class UnsavedChanges : public WindowFixture {
public:
    QString mine, other;

    // An edited document whose file holds one layer less than the window, and another file.
    void SetUp() override
    {
        ui = FakeUi();
        WindowFixture::SetUp();
        mine = path(QStringLiteral("mine.quorl"));
        other = path(QStringLiteral("other.quorl"));
        QuorlDocument doc;
        doc.layers() = {shape(QStringLiteral("Other"))};
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(writeDocument(doc));
        out.close();

        model().newDocument(formatPresets().first());
        model().addLayer(shape(QStringLiteral("Mine")));
        ASSERT_TRUE(QCoro::waitFor(model().write(mine)));
        model().addLayer(shape(QStringLiteral("Edit")));
        ASSERT_TRUE(model().isDirty());
    }

    int layersInFile(const QString &file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return -1;
        return int(readDocument(in.readAll()).layers().size());
    }
    // The fixture made again, its window active.
    void afresh()
    {
        TearDown();
        SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The note that a quit waits for the work under way, while it shows.
    QMessageBox *quitNote() const { return quorl::test::quitNote(window); }
    void trigger(const QStringList &menuPath)
    {
        QAction *a = window->menus()->action(menuPath);
        ASSERT_NE(a, nullptr) << menuPath.join(u'/').toStdString();
        a->trigger();
    }
};

struct Entry {
    const char *name;
    std::function<void(UnsavedChanges &)> act;
    // Whether the entry went on (the window closed, another document came).
    std::function<bool(UnsavedChanges &)> wentOn;
};

bool closed(UnsavedChanges &t)
{
    return QTest::qWaitFor([&] { return !t.window; }, patience);
}

bool shows(UnsavedChanges &t, const QString &file)
{
    return QTest::qWaitFor([&] { return t.window && t.window->model()->fileURL() == file; }, patience);
}

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> all = {
        {"close", [](UnsavedChanges &t) { t.window->close(); }, closed},
        {"quit", [](UnsavedChanges &) { EditorWindow::quitAfterAsking(); }, closed},
        {"New", [](UnsavedChanges &t) { t.trigger({"File", "New", "Square"}); },
         [](UnsavedChanges &t) { return t.window && t.model().document().height == 1080 && !t.model().fileURL(); }},
        {"Open",
         [](UnsavedChanges &t) {
             t.ui.openChoice = QStringList{t.other};
             t.trigger({"File", "Open…"});
         },
         [](UnsavedChanges &t) { return shows(t, t.other); }},
        {"New Demo", [](UnsavedChanges &t) { t.trigger({"File", "Open Demo Poster"}); },
         [](UnsavedChanges &t) { return t.window && t.model().playhead() == 3 && !t.model().fileURL(); }},
        // What the canvas does with dropped files.
        {"drop", [](UnsavedChanges &t) { t.model().importFiles({t.other}); }, [](UnsavedChanges &t) { return shows(t, t.other); }},
    };
    return all;
}

}  // namespace

TEST_F(UnsavedChanges, CancelLeavesDocumentFileAndEditedMarkAsTheyWere)
{
    for (const Entry &e : entries()) {
        ui.saveAnswer = SaveChoice::cancel;
        ui.saveQuestions.clear();
        e.act(*this);
        QTest::qWait(50);  // a load that wrongly went on would land by now
        ASSERT_TRUE(window) << e.name;
        EXPECT_EQ(ui.saveQuestions, QStringList{QStringLiteral("mine")}) << e.name;
        EXPECT_EQ(model().fileURL(), mine) << e.name;
        EXPECT_TRUE(model().isDirty()) << e.name;
        EXPECT_EQ(model().document().layers().size(), 2) << e.name;
        EXPECT_EQ(layersInFile(mine), 1) << e.name;
    }
}

TEST_F(UnsavedChanges, DontSaveGoesOnAndLeavesTheFile)
{
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.name);
        TearDown();
        SetUp();
        ui.saveAnswer = SaveChoice::dontSave;
        e.act(*this);
        EXPECT_TRUE(e.wentOn(*this));
        EXPECT_EQ(ui.saveQuestions.size(), 1);
        EXPECT_EQ(layersInFile(mine), 1);
    }
}

TEST_F(UnsavedChanges, SaveWritesFirstThenGoesOn)
{
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.name);
        TearDown();
        SetUp();
        ui.saveAnswer = SaveChoice::save;
        e.act(*this);
        // The save ends on its own time; the command goes on once it has.
        EXPECT_TRUE(QTest::qWaitFor([&] { return e.wentOn(*this); }, patience));
        EXPECT_EQ(layersInFile(mine), 2);
    }
}

TEST_F(UnsavedChanges, ASaveThatIsCancelledOrFailsChangesNothing)
{
    ui.saveAnswer = SaveChoice::save;
    // Never saved: Save asks for a file, and the panel is cancelled.
    model().setFileURL(std::nullopt);
    trigger({"File", "Open Demo Poster"});
    EXPECT_EQ(ui.savePanels.size(), 1);
    EXPECT_EQ(model().document().layers().size(), 2);
    EXPECT_TRUE(model().isDirty());

    // A file that cannot be written: the alert, and the window stays.
    ui.saveChoice = path(QStringLiteral("no/such/folder/x.quorl"));
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.alerts.isEmpty(); }, patience));
    QTest::qWait(50);  // a close that wrongly went on would come by now
    EXPECT_EQ(ui.alerts.size(), 1);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(model().isDirty());
}

TEST_F(UnsavedChanges, ACleanDocumentAndAnAgentNeverAsk)
{
    ASSERT_TRUE(QCoro::waitFor(model().write(mine)));
    trigger({"File", "Open Demo Poster"});
    EXPECT_TRUE(ui.saveQuestions.isEmpty());

    // Without a window's questions (an agent tool, a headless run) the editor goes on.
    model().addLayer(shape(QStringLiteral("Edit")));
    model().setUi(nullptr);
    EXPECT_TRUE(QCoro::waitFor(model().confirmDiscardingChanges()));
    model().setUi(&ui);
    EXPECT_TRUE(ui.saveQuestions.isEmpty());
}

// ---- a save under way --------------------------------------------------------------------------

// Saved, then at once quit, closed or replaced while the save is still being written: the
// command waits for the save, with the window answering meanwhile, and goes on without a
// question; the file is whole.
TEST_F(UnsavedChanges, ASaveUnderWayIsWaitedForAndNotAskedAbout)
{
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.name);
        TearDown();
        SetUp();
        ui.saveAnswer = SaveChoice::cancel;
        {
            const HeldWrites held;
            trigger({"File", "Save"});
            e.act(*this);
            QCoreApplication::processEvents();
            // The command came back to the event loop without asking, and waits.
            ASSERT_TRUE(ui.saveQuestions.isEmpty());
            ASSERT_TRUE(window);
            EXPECT_TRUE(model().isDirty());
            EXPECT_EQ(layersInFile(mine), 1);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return e.wentOn(*this); }, 60000));
        EXPECT_TRUE(ui.saveQuestions.isEmpty());
        EXPECT_TRUE(ui.alerts.isEmpty());
        EXPECT_EQ(layersInFile(mine), 2);
        // Closing the last window or quitting ends the program: nothing is left showing.
        if (!window) {
            const QWidgetList shown = QApplication::topLevelWidgets();
            EXPECT_TRUE(std::none_of(shown.cbegin(), shown.cend(), [](const QWidget *w) { return w->isVisible(); }));
        }
    }
}

// What the save under way does not hold is still asked about, once it has landed: an edit made
// after it began, or everything when it failed.
TEST_F(UnsavedChanges, WhatASaveUnderWayLeavesUnsavedIsAskedAboutOnceItLands)
{
    const auto nothing = [](UnsavedChanges &) {};
    struct Case {
        const char *name;
        std::function<void(UnsavedChanges &)> beforeSaving, whileSaving;
        int layersSaved;
        int alerts;
    };
    const Case cases[] = {
        {"edited during the save", nothing, [](UnsavedChanges &t) { t.model().addLayer(shape(QStringLiteral("Meanwhile"))); }, 2, 0},
        {"the save fails", [](UnsavedChanges &t) { t.model().setFileURL(t.path(QStringLiteral("no/such/folder/mine.quorl"))); },
         nothing, 1, 1},
    };
    for (const Case &c : cases) {
        for (const Entry &e : entries()) {
            SCOPED_TRACE(std::string(c.name) + ", " + e.name);
            TearDown();
            SetUp();
            ui.saveAnswer = SaveChoice::cancel;
            {
                const HeldWrites held;
                c.beforeSaving(*this);
                trigger({"File", "Save"});
                c.whileSaving(*this);
                e.act(*this);
                QCoreApplication::processEvents();
                EXPECT_TRUE(ui.saveQuestions.isEmpty());  // not before the save has landed
                EXPECT_EQ(layersInFile(mine), 1);
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.saveQuestions.isEmpty(); }, 60000));
            EXPECT_EQ(ui.saveQuestions, QStringList{QStringLiteral("mine")});
            EXPECT_EQ(ui.alerts.size(), c.alerts);
            ASSERT_TRUE(window);  // Cancel
            EXPECT_TRUE(model().isDirty());
            EXPECT_EQ(layersInFile(mine), c.layersSaved);
        }
    }
}

// ---- a command given while another waits -------------------------------------------------------

// Ctrl+S, then a command that waits for the save, then another given meanwhile: the second runs
// once the first is done, as if each had run to its end at once, and asks its own question when
// what the first left needs one.
TEST_F(UnsavedChanges, ACommandGivenWhileAnotherWaitsRunsAfterIt)
{
    const auto give = [](const char *name) {
        return [name](UnsavedChanges &t) {
            if (std::string_view(name) == "Ctrl+Q") {
                QTest::keySequence(t.window, QKeySequence(QStringLiteral("Ctrl+Q")));
                return;
            }
            const auto e = std::find_if(entries().cbegin(), entries().cend(), [&](const Entry &e) { return e.name == std::string_view(name); });
            ASSERT_NE(e, entries().cend()) << name;
            e->act(t);
        };
    };
    // A document and a picture dropped together: the document comes in edited.
    const auto dropWithPicture = [](UnsavedChanges &t) {
        const QString picture = t.path(QStringLiteral("picture.png"));
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture));
        t.model().importFiles({t.other, picture});
    };
    const auto ended = [](UnsavedChanges &t) {
        const QWidgetList shown = QApplication::topLevelWidgets();
        return !t.window && std::none_of(shown.cbegin(), shown.cend(), [](const QWidget *w) { return w->isVisible(); });
    };
    const auto stays = [](UnsavedChanges &t) { return t.window && t.window->isVisible() && t.model().isDirty() && t.model().fileURL(); };
    const auto newSquare = [](UnsavedChanges &t) { return t.window && t.model().document().height == 1080 && !t.model().fileURL(); };
    struct Case {
        const char *name;
        std::function<void(UnsavedChanges &)> first, second;
        bool saveFails;  // then the first asks about what the save left
        SaveChoice answer;
        QStringList questions;
        std::function<bool(UnsavedChanges &)> outcome;
    };
    const QString mineName = QStringLiteral("mine");
    const Case cases[] = {
        {"New, Ctrl+Q", give("New"), give("Ctrl+Q"), false, SaveChoice::cancel, {}, ended},
        {"close, Ctrl+Q", give("close"), give("Ctrl+Q"), false, SaveChoice::cancel, {}, ended},
        {"Ctrl+Q, Ctrl+Q", give("Ctrl+Q"), give("Ctrl+Q"), false, SaveChoice::cancel, {}, ended},
        {"Open, Ctrl+Q", give("Open"), give("Ctrl+Q"), false, SaveChoice::cancel, {}, ended},
        {"New Demo, close", give("New Demo"), give("close"), false, SaveChoice::cancel, {}, ended},
        {"New, Open", give("New"), give("Open"), false, SaveChoice::cancel, {}, [](UnsavedChanges &t) { return shows(t, t.other); }},
        {"Open, New", give("Open"), give("New"), false, SaveChoice::cancel, {}, newSquare},
        {"drop, New", give("drop"), give("New"), false, SaveChoice::cancel, {}, newSquare},
        // What the first command left is asked about by the second.
        {"drop with a picture, Ctrl+Q", dropWithPicture, give("Ctrl+Q"), false, SaveChoice::dontSave, {QStringLiteral("other")}, ended},
        // The save fails: the first command asks, and Don't Save lets it go on.
        {"failed save, New, Ctrl+Q", give("New"), give("Ctrl+Q"), true, SaveChoice::dontSave, {mineName}, ended},
        // Cancelled, the first leaves the document as it was, and the second asks again.
        {"failed save, New, Ctrl+Q, cancelled", give("New"), give("Ctrl+Q"), true, SaveChoice::cancel, {mineName, mineName}, stays},
        {"failed save, close, Open, cancelled", give("close"), give("Open"), true, SaveChoice::cancel, {mineName, mineName}, stays},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(afresh());
        ui.saveAnswer = c.answer;
        if (c.saveFails)
            model().setFileURL(path(QStringLiteral("no/such/folder/mine.quorl")));
        {
            const HeldWrites held;
            QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+S")));
            c.first(*this);
            c.second(*this);
            QCoreApplication::processEvents();
            // Both wait for the save, asking nothing yet.
            ASSERT_TRUE(window);
            EXPECT_TRUE(ui.saveQuestions.isEmpty());
            EXPECT_EQ(layersInFile(mine), 1);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui.saveQuestions.size() >= c.questions.size() && c.outcome(*this); }, 60000));
        QTest::qWait(50);  // a question or a command that wrongly came late would come by now
        EXPECT_EQ(ui.saveQuestions, c.questions);
        EXPECT_TRUE(c.outcome(*this));
        EXPECT_EQ(ui.alerts.size(), c.saveFails ? 1 : 0);
    }
}

// ---- a quit that waits -------------------------------------------------------------------------

// Ctrl+Q while a save is under way and an edit made after it began: the window says at once that
// the quit waits, with the window's own dialogs. Given up, the quit asks nothing once the save
// lands and the window stays; waited out, the note goes and the question about the edit comes.
TEST_F(UnsavedChanges, AQuitThatWaitsForASaveSaysSoAtOnceAndCanBeGivenUp)
{
    for (const bool givenUp : {true, false}) {
        SCOPED_TRACE(givenUp ? "given up" : "waited out");
        ASSERT_NO_FATAL_FAILURE(afresh());
        WindowEditorUi own(window, false);
        model().setUi(&own);
        const SaveQuestionsCancelled questions;
        const QStringList &asked = questions.asked();
        {
            const HeldWrites held;
            trigger({"File", "Save"});
            model().addLayer(shape(QStringLiteral("Meanwhile")));
            QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Q")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return quitNote() != nullptr; }, patience)) << "the quit said nothing";
            EXPECT_TRUE(asked.isEmpty());
            if (givenUp)
                quitNote()->button(QMessageBox::Cancel)->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return layersInFile(mine) == 2; }, patience));
        if (givenUp) {
            QTest::qWait(50);  // a question that wrongly came would come by now
            EXPECT_TRUE(asked.isEmpty());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, patience));
            EXPECT_EQ(quitNote(), nullptr);
        }
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(model().isDirty());
        model().setUi(&ui);
    }
}

// A sheet that held the keyboard and went (an import that ended, the export sheet closed) leaves
// the keys with the window it was over: Ctrl+Q there, while a save is under way, says at once
// that the quit waits, with Cancel. Before, no window was active once the sheet had gone, and
// Ctrl+Q did nothing at all.
TEST_F(UnsavedChanges, CtrlQAfterASheetHasGoneSaysTheQuitWaits)
{
    SheetFocus::install();
    const int kept = ImportSheet::delayMs;
    const auto restore = qScopeGuard([kept] { ImportSheet::delayMs = kept; });
    ImportSheet::delayMs = 0;
    const QString huge = path(QStringLiteral("Huge.png"));
    ASSERT_TRUE(writeFlatPng(huge, 30000, 30000, qRgb(20, 120, 220)));
    std::optional<QCoro::Task<>> importing;
    struct Sheet {
        const char *what;
        std::function<QDialog *(UnsavedChanges &)> open;  // shown, or null
        std::function<void(UnsavedChanges &)> close;
    };
    const Sheet sheets[] = {
        {"an import's progress",
         [&](UnsavedChanges &t) -> QDialog * {
             importing.emplace(t.model().importFiles({huge}));
             return QTest::qWaitFor([&] { return t.window->importSheet() && t.window->importSheet()->isVisible(); }, patience)
                 ? t.window->importSheet()
                 : nullptr;
         },
         [&](UnsavedChanges &t) {
             t.model().cancelImport();
             QCoro::waitFor(std::move(*importing));
         }},
        {"the export sheet",
         [](UnsavedChanges &t) -> QDialog * {
             t.model().setShowExport(true);
             return QTest::qWaitFor([&] { return t.window->exportSheet() && t.window->exportSheet()->isVisible(); }, patience)
                 ? t.window->exportSheet()
                 : nullptr;
         },
         [](UnsavedChanges &t) { t.model().setShowExport(false); }},
    };
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.what);
        ASSERT_NO_FATAL_FAILURE(afresh());
        WindowEditorUi own(window, false);
        model().setUi(&own);
        QPointer<QDialog> shown = sheet.open(*this);
        ASSERT_TRUE(shown);
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        sheet.close(*this);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, patience));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, patience)) << "the keys went nowhere";

        const HeldWrites held;
        trigger({"File", "Save"});
        QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Q")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quitNote() != nullptr; }, patience)) << "Ctrl+Q said nothing";
        ASSERT_NE(quitNote()->button(QMessageBox::Cancel), nullptr);
        quitNote()->button(QMessageBox::Cancel)->click();
        model().setUi(&ui);
    }
}
