// Ctrl+Q given as a person gives it, on a real X server: the window behind a progress sheet
// holding the keyboard still quits, and so does one a sheet has left. The window runs in a child
// process of this suite on an Xvfb of the test's own, the keys come from xdotool.

#include "app/editor_window.h"
#include "app/import_sheet.h"
#include "app/sheet_focus.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "../support/flat_png.h"
#include "x_child.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace quorl;
using namespace quorltest;
using quorl::test::patience;

namespace {

// The child's window, dropped a picture that takes long to decode: its progress sheet shows and
// holds the keyboard.
struct WindowWithImportSheet {
    QTemporaryDir folder;
    QPointer<EditorWindow> window;
    std::optional<QCoro::Task<>> importing;
    QPointer<QDialog> sheet;

    // False, the failure noted, when the sheet did not come or take the keyboard.
    bool open()
    {
        SheetFocus::install();
        ImportSheet::delayMs = 0;
        const QString picture = folder.filePath(QStringLiteral("Huge.png"));
        if (!quorl::test::writeFlatPng(picture, 30000, 30000, qRgb(20, 120, 220))) {
            ADD_FAILURE() << "the picture was not written";
            return false;
        }
        window = new EditorWindow;
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            ADD_FAILURE() << "the window did not show";
            return false;
        }
        window->model()->newDocument(formatPresets().first());
        importing.emplace(window->model()->importFiles({picture}));
        if (!QTest::qWaitFor([&] { return window->importSheet() && window->importSheet()->isVisible(); }, patience)) {
            ADD_FAILURE() << "the sheet did not show";
            return false;
        }
        sheet = window->importSheet();
        sheet->activateWindow();
        if (!QTest::qWaitForWindowActive(sheet)) {
            ADD_FAILURE() << "the sheet did not take the keyboard";
            return false;
        }
        return true;
    }
};

}  // namespace

// A picture that takes long to decode is dropped, and its sheet shows; the keyboard is then given
// to the window behind the sheet, and Ctrl+Q closes the window, the import placing nothing.
TEST(QuitOnX, CtrlQOnTheWindowBehindAnImportSheetQuits)
{
    if (childRole() == u"window") {
        WindowWithImportSheet shown;
        if (!shown.open())
            return;
        childSays("window " + QByteArray::number(shown.window->winId()));
        childSays("sheet " + QByteArray::number(shown.sheet->winId()));
        (void)QTest::qWaitFor([&] { return !shown.window; }, patience);
        childSays(shown.window ? "stayed" : "closed");
        return;
    }
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xdotool")
    XChild child("window", x);
    const QByteArray window = child.valueOf("window ");
    const QByteArray sheet = child.valueOf("sheet ");
    ASSERT_FALSE(sheet.isEmpty()) << child.output().toStdString();
    // The keys given to the window go on to its sheet.
    EXPECT_TRUE(giveKeys(x, window, sheet)) << "the window behind the sheet kept the keyboard";
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_TRUE(child.waitFor("closed")) << child.output().toStdString();
}

// The progress sheet holds the keyboard and goes as its import ends (here, is stopped): the keys
// come back to the window, and Ctrl+Q closes it. Without a window manager nothing else gives them
// back, and Ctrl+Q did nothing.
TEST(QuitOnX, CtrlQAfterAnImportSheetHasGoneQuits)
{
    if (childRole() == u"window") {
        WindowWithImportSheet shown;
        if (!shown.open())
            return;
        QPointer<EditorWindow> &window = shown.window;
        window->model()->cancelImport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.sheet || !shown.sheet->isVisible(); }, patience));
        // Said before the parent gives up waiting for it.
        (void)QTest::qWaitFor([&] { return window->isActiveWindow(); }, patience / 2);
        childSays(window->isActiveWindow() ? "sheet gone, window active" : "sheet gone, no window active");
        (void)QTest::qWaitFor([&] { return !window; }, patience);
        childSays(window ? "stayed" : "closed");
        return;
    }
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xdotool")
    XChild child("window", x);
    const std::optional<QByteArray> gone = child.waitFor("sheet gone");
    ASSERT_TRUE(gone) << child.output().toStdString();
    EXPECT_EQ(*gone, "sheet gone, window active");
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_TRUE(child.waitFor("closed")) << child.output().toStdString();
}
