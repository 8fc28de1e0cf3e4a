// Ctrl+Q given as a person gives it, on a real X server: the window behind a progress sheet
// holding the keyboard still quits. The window runs in a child process of this suite on an Xvfb
// of the test's own, the keys come from xdotool.

#include "app/editor_window.h"
#include "app/import_sheet.h"
#include "app/sheet_focus.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "../support/flat_png.h"
#include "x_child.h"

#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorltest;
using quorl::test::patience;

// A picture that takes long to decode is dropped, and its sheet shows; the keyboard is then given
// to the window behind the sheet, and Ctrl+Q closes the window, the import placing nothing.
TEST(QuitOnX, CtrlQOnTheWindowBehindAnImportSheetQuits)
{
    if (childRole() == u"window") {
        SheetFocus::install();
        ImportSheet::delayMs = 0;
        const QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("Huge.png"));
        {
            QFile f(picture);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(quorl::test::flatPng(30000, 30000, qRgb(20, 120, 220)));
        }
        QPointer<EditorWindow> window = new EditorWindow;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->model()->newDocument(formatPresets().first());
        QCoro::Task<> importing = window->model()->importFiles({picture});
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->importSheet() && window->importSheet()->isVisible(); }, patience));
        QDialog *sheet = window->importSheet();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        childSays("window " + QByteArray::number(window->winId()));
        childSays("sheet " + QByteArray::number(sheet->winId()));
        (void)QTest::qWaitFor([&] { return !window; }, patience);
        childSays(window ? "stayed" : "closed");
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
