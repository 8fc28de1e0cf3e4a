#pragma once

// Small PDF files written around content strings, and their import, for the tests.

#include "pdf_writer.h"
#include "pdf/pdf_importer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorl::test {

class PdfFiles {
public:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString path(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// The layers of page 1 of a one-page file with this content.
inline PDFImporter::Page importPage(const TestPage &page, const QList<QByteArray> &objects = {})
{
    PdfFiles files;
    const QString path = files.write(QStringLiteral("page.pdf"), makePdf({page}, objects));
    const PDFDocument doc = PDFImporter::document(path);
    return PDFImporter::interpretPage(doc, 1, 10);
}

inline PDFImporter::Page importContent(const QByteArray &content)
{
    return importPage(TestPage{content});
}

}  // namespace quorl::test
