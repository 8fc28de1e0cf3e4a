// Ctrl+Q given as a person gives it, on a real X server: the window behind a progress sheet
// holding the keyboard still quits, and so do one a sheet has left and one showing an alert. The window runs in a child
// process of this suite on an Xvfb of the test's own, the keys come from xdotool.

#include "app/editor_window.h"
#include "app/menu_bar.h"
#include "app/import_sheet.h"
#include "app/sheet_focus.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "../support/flat_png.h"
#include "x_child.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace quorl;
using namespace quorltest;
using quorl::test::patience;

namespace {

// Tells the parent whether the child's window closed, once it has or the patience is out.
void sayWhetherItCloses(const QPointer<EditorWindow> &window)
{
    (void)QTest::qWaitFor([&] { return !window; }, patience);
    childSays(window ? "stayed" : "closed");
}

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
        sayWhetherItCloses(shown.window);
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
        sayWhetherItCloses(window);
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

// A paste refused at once (its picture takes more than the document may hold) shows its alert,
// which holds the keyboard; Ctrl+Q given there dismisses it and closes the window, as on a sheet.
// Before, the alert kept the key from the window and nothing happened.
TEST(QuitOnX, CtrlQOnAPastesRefusalQuits)
{
    if (childRole() == u"window") {
        QPointer<EditorWindow> window = new EditorWindow;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EditorModel *model = window->model();
        model->newDocument(formatPresets().first());
        QImage pixels(1024, 1024, Bitmap::format);
        pixels.fill(QColor(30, 120, 200));
        Layer photo = model->newLayer(QStringLiteral("Photo"), LayerKind::raster);
        photo->raster = RasterContent{PixelImage(pixels)};
        model->addLayer(photo);
        model->select(photo->id, false);
        model->copySelection();
        model->newDocument(formatPresets().first());
        model->setImageBudget(1 << 20);
        // Said from inside the alert, which holds the paste in its own event loop.
        QPointer<QMessageBox> alert;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (alert || !box || !box->isVisible() || !box->text().startsWith(QStringLiteral("Couldn\u2019t paste")))
                return;
            alert = box;
            childSays("alert " + QByteArray::number(box->winId()));
        });
        look.start(20);
        QTimer::singleShot(0, window, [&] { window->menus()->action({QStringLiteral("Edit"), QStringLiteral("Paste")})->trigger(); });
        sayWhetherItCloses(window);
        return;
    }
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xdotool")
    XChild child("window", x);
    const QByteArray alert = child.valueOf("alert ");
    ASSERT_FALSE(alert.isEmpty()) << child.output().toStdString();
    ASSERT_TRUE(giveKeys(x, alert, alert)) << "the alert did not take the keyboard";
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_TRUE(child.waitFor("closed")) << child.output().toStdString();
}
