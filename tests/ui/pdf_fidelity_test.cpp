// How close imported pages look to the reference rasteriser: pages of PDF manuals that Debian
// installs under /usr/share/doc and pages the test writes with cairo are rendered by
// `quorl --render` and by pdftoppm at the same size, and the PSNR of each page must stay above
// its floor. A regression in any construct on those pages shows as a drop.

#include "quorl_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

using quorltest::ProcessRun;

ProcessRun run(const QString &program, const QStringList &arguments)
{
    return quorltest::runOffscreen(program, arguments, 300000);
}

// PSNR in dB over the RGB channels of two opaque renders of one size.
double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const double dr = qRed(p[col]) - qRed(q[col]);
            const double dg = qGreen(p[col]) - qGreen(q[col]);
            const double db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct PageCase {
    const char *source;  // "cairo" or a compressed manual under /usr/share/doc
    int page;
    double floor;        // dB
};

// Floors sit about 1 dB under the values measured when they were set (see the issue note).
const PageCase pages[] = {
    {"cairo", 1, 36.3},
    {"cairo", 2, 35.8},
    {"cairo", 3, 28.9},
    {"cairo", 4, 44.3},
    {"cairo", 5, 37.1},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz", 1, 26.0},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz", 4, 16.4},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz", 25, 15.3},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz", 29, 15.0},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 API.pdf.gz", 1, 25.6},
    {"/usr/share/doc/liblcms2-dev/LittleCMS2.14 API.pdf.gz", 81, 15.3},
    {"/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", 1, 23.8},
    {"/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", 1, 21.7},
};

class PdfFidelity : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The PDF of a source, written into the test folder; empty (with the reason) when missing.
    QString prepare(const QString &source, QString *why)
    {
        const QString target = dir.filePath(QFileInfo(source).completeBaseName().replace(u' ', u'_') + ".pdf");
        if (QFile::exists(target))
            return target;
        if (source == u"cairo") {
            // Debian's interpreter: python3-cairo belongs to it, whatever python3 is first on PATH.
            const QString python = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                                   : QStandardPaths::findExecutable("python3");
            const ProcessRun made = run(python, {QStringLiteral(QUORL_TEST_DATA "/pdf-fidelity/cairo_pages.py"), target});
            if (made.status != 0) {
                *why = "python3-cairo could not write the pages: " + made.standardError;
                return {};
            }
            return target;
        }
        QFile packed(source);
        if (!packed.open(QIODevice::ReadOnly)) {
            *why = source + " is not installed";
            return {};
        }
        const ProcessRun unpacked = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$0\" > \"$1\""), source, target});
        if (unpacked.status != 0) {
            *why = "could not unpack " + source;
            return {};
        }
        return target;
    }
};

}  // namespace

TEST_F(PdfFidelity, PagesStayCloseToTheReferenceRasteriser)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    int compared = 0;
    for (const PageCase &c : pages) {
        const QString label = QFileInfo(QString::fromUtf8(c.source)).completeBaseName() + " page " + QString::number(c.page);
        SCOPED_TRACE(label.toStdString());
        QString why;
        const QString pdf = prepare(QString::fromUtf8(c.source), &why);
        if (pdf.isEmpty()) {
            std::cout << "[ fidelity ] " << label.toStdString() << ": skipped, " << why.toStdString() << "\n";
            continue;
        }
        const QString ours = dir.filePath("ours.png");
        const ProcessRun rendered = run(QStringLiteral(QUORL_BINARY),
                                 {QStringLiteral("--render"), ours, QStringLiteral("0"), pdf, QString::number(c.page)});
        ASSERT_EQ(rendered.status, 0) << rendered.standardError.toStdString();
        const QImage mine(ours);
        ASSERT_FALSE(mine.isNull());
        const QString base = dir.filePath("reference");
        const ProcessRun reference = run(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                             QString::number(c.page), QStringLiteral("-l"), QString::number(c.page),
                                             QStringLiteral("-scale-to-x"), QString::number(mine.width()),
                                             QStringLiteral("-scale-to-y"), QString::number(mine.height()), pdf, base});
        ASSERT_EQ(reference.status, 0) << reference.standardError.toStdString();
        const QImage theirs(base + ".png");
        ASSERT_EQ(theirs.size(), mine.size());
        const double db = psnr(mine, theirs);
        std::cout << "[ fidelity ] " << label.toStdString() << ": " << QString::number(db, 'f', 2).toStdString()
                  << " dB (floor " << c.floor << ")\n";
        EXPECT_GE(db, c.floor);
        ++compared;
    }
    // The cairo pages need only packages the project installs.
    EXPECT_GE(compared, 5);
}
