#include "../fuzz/svg_path_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// Every text the SVG path fuzzer ever failed on is kept and must now parse or fail cleanly.
TEST(SVGPathFuzzRegressions, KeptInputsParseOrFailCleanly)
{
    const QDir dir(QStringLiteral(QUORL_TEST_DATA "/fuzz-regressions"));
    const QStringList files = dir.entryList({QStringLiteral("svg_path-*")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(quorl::fuzz::checkSVGPathText(QString::fromUtf8(file.readAll())), QString()) << name.toStdString();
    }
}
