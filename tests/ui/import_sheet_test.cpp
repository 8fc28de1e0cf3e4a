#include "app/import_sheet.h"

#include "../pdf/pdf_writer.h"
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

TEST_F(ImportSheetTest, ALongImportShowsItsProgressAndCancelPlacesNothing)
{
    const int kept = ImportSheet::delayMs;
    const auto restore = qScopeGuard([kept] { ImportSheet::delayMs = kept; });
    // Enough work that the import is still running when Cancel is pressed.
    QByteArray heavy;
    for (int i = 0; i < 200000; ++i)
        heavy += QByteArray::number(i % 500) + " " + QByteArray::number(i % 700) + " 20 20 re f\n";
    const QString file = write(QStringLiteral("Heavy.pdf"), heavy);
    const QuorlDocument before = model().document();

    ImportSheet::delayMs = 0;
    QCoro::Task<QUuid> placing = model().placePDF(file, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->importSheet() != nullptr; }, patience));
    auto *sheet = qobject_cast<ImportSheet *>(window->importSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->progressText().startsWith(QStringLiteral("Importing ")));
    sheet->cancelButton()->click();
    EXPECT_FALSE(model().importProgress());
    EXPECT_TRUE(QCoro::waitFor(std::move(placing)).isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->importSheet() == nullptr; }, patience));
    EXPECT_EQ(model().document(), before);

    // An import that ends before the delay shows nothing.
    ImportSheet::delayMs = 60000;
    const QString light = write(QStringLiteral("Light.pdf"), "0 0 10 10 re f");
    EXPECT_FALSE(QCoro::waitFor(model().placePDF(light, 1)).isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->importSheet());
}
