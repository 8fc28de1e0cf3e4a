#include "app/import_sheet.h"

#include "../pdf/pdf_writer.h"
#include "../support/flat_png.h"
#include "ui_test_support.h"
#include "widgets/buttons.h"

#include <QCoroTask>
#include <QFile>
#include <QScopeGuard>

using namespace quorl;
using namespace quorl::test;

TEST(ImportSheetText, ProgressReadsAsTheSheetShowsIt)
{
    EXPECT_EQ(ImportText::progress(0), QStringLiteral("Importing 0%"));
    EXPECT_EQ(ImportText::progress(0.429), QStringLiteral("Importing 42%"));  // fraction dropped
    EXPECT_EQ(ImportText::progress(1), QStringLiteral("Importing 100%"));
    EXPECT_EQ(ImportText::progress(std::nan("")), QStringLiteral("Importing 0%"));
}

class ImportSheetTest : public WindowFixture {
public:
    QString write(const QString &name, const QByteArray &content)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(makePdf({TestPage{content}}));
        return path(name);
    }
};

// A page of many shapes, and a picture far larger than the screen (seconds to decode), dropped:
// the sheet shows the import's progress, and Cancel places nothing.
TEST_F(ImportSheetTest, ALongImportShowsItsProgressAndCancelPlacesNothing)
{
    const int kept = ImportSheet::delayMs;
    const auto restore = qScopeGuard([kept] { ImportSheet::delayMs = kept; });
    // Enough work that the import is still running when Cancel is pressed.
    QByteArray heavy;
    for (int i = 0; i < 200000; ++i)
        heavy += QByteArray::number(i % 500) + " " + QByteArray::number(i % 700) + " 20 20 re f\n";
    const QString pdf = write(QStringLiteral("Heavy.pdf"), heavy);
    const QString picture = path(QStringLiteral("Huge.png"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(flatPng(30000, 30000, qRgb(20, 120, 220)));
    }
    const QuorlDocument before = model().document();

    ImportSheet::delayMs = 0;
    for (const QString &file : {pdf, picture}) {
        SCOPED_TRACE(file.toStdString());
        QCoro::Task<> dropping = model().importFiles({file});
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->importSheet() != nullptr; }, patience));
        auto *sheet = qobject_cast<ImportSheet *>(window->importSheet());
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->progressText().startsWith(QStringLiteral("Importing ")));
        sheet->cancelButton()->click();
        EXPECT_FALSE(model().importProgress());
        QCoro::waitFor(std::move(dropping));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->importSheet() == nullptr; }, patience));
        EXPECT_EQ(model().document(), before);
    }

    // An import that ends before the delay shows nothing.
    ImportSheet::delayMs = 60000;
    const QString light = write(QStringLiteral("Light.pdf"), "0 0 10 10 re f");
    EXPECT_FALSE(QCoro::waitFor(model().placePDF(light, 1)).isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->importSheet());
}

// The keys of a progress sheet: Escape stops the import as Cancel does, and Ctrl+Q (given on the
// sheet, or on the window behind it) ends the window while the import runs, placing nothing. A
// page that repeats one stream a thousand times, read until its work budget is spent (seconds
// of work from a small file), stops at Escape however far into its content it is.
TEST_F(ImportSheetTest, EscapeCancelsTheImportAndCtrlQQuitsDuringIt)
{
    const int kept = ImportSheet::delayMs;
    const auto restore = qScopeGuard([kept] { ImportSheet::delayMs = kept; });
    ImportSheet::delayMs = 0;
    const QString picture = path(QStringLiteral("Huge.png"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(flatPng(30000, 30000, qRgb(20, 120, 220)));
    }
    const QString repeated = path(QStringLiteral("Repeated.pdf"));
    {
        QFile f(repeated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(repeatedStreamPdf(1000, 8 << 20));
    }
    const QuorlDocument before = model().document();

    enum class Key { escape, quitOnSheet, quitOnWindow };
    const std::pair<Key, QString> cases[] = {
        {Key::escape, picture}, {Key::escape, repeated}, {Key::quitOnSheet, picture}, {Key::quitOnWindow, picture}};
    for (const auto &[key, file] : cases) {
        SCOPED_TRACE(int(key));
        SCOPED_TRACE(file.toStdString());
        if (!window) {
            window = new EditorWindow;
            window->model()->setUi(&ui);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        QCoro::Task<> dropping = model().importFiles({file});
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->importSheet() != nullptr && window->importSheet()->isVisible(); }, patience));
        QDialog *sheet = window->importSheet();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        if (key == Key::escape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
            EXPECT_FALSE(model().importProgress());
            QCoro::waitFor(std::move(dropping));
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->importSheet() == nullptr; }, patience));
            EXPECT_EQ(model().document(), before);
            EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
            continue;
        }
        QTest::keySequence(key == Key::quitOnSheet ? static_cast<QWidget *>(sheet) : window.data(), QKeySequence(QStringLiteral("Ctrl+Q")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, patience)) << "the window stayed while the import ran";
        QCoro::waitFor(std::move(dropping));
        EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
    }
}

