// Whole imports of generated text-heavy files, held to the documents they gave before the text
// path was made faster: the same layers, text, fonts, tracking and places, to the last digit.

#include "pdf_text_support.h"

#include "model/document_stream.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quorl;
using namespace quorl::test;

namespace {

// Ids are new on every import; everything else of the document is compared.
QJsonValue withoutIds(const QJsonValue &v)
{
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        o.remove(QStringLiteral("id"));
        for (auto it = o.begin(); it != o.end(); ++it)
            *it = withoutIds(*it);
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = withoutIds(*it);
        return a;
    }
    return v;
}

std::string digest(const QuorlDocument &doc)
{
    const QJsonObject json = QJsonDocument::fromJson(document_file::writeThroughTree(doc)).object();
    const QByteArray compact = QJsonDocument(withoutIds(json).toObject()).toJson(QJsonDocument::Compact);
    return QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex().toStdString();
}

const char *const kWords[] = {"office", "vector", "flow", "layer", "na\351ve", "gradient", "the", "of", "and", "a",
                              "typeface", "caf\351", "AVATAR", "paragraph", "To", "fluffy", "Wa", "text", "affine"};

// Pages of paragraphs, headings, kerned TJ arrays, justified lines, spacing, a turned and a
// squeezed line, in the standard faces and one without an installed match.
QByteArray manualPage(int number)
{
    QByteArray c;
    quint32 k = quint32(number) * 7919u + 17u;
    auto word = [&] {
        k = k * 1103515245u + 12345u;
        return QByteArray(kWords[(k >> 16) % std::size(kWords)]);
    };
    const char *const fonts[] = {"/F1", "/F2", "/F3", "/F4", "/F5"};
    double y = 750;
    for (int paragraph = 0; paragraph < 5; ++paragraph) {
        const QByteArray font = fonts[(number + paragraph) % 5];
        c += "BT " + font + " 15 Tf 72 " + QByteArray::number(y) + " Td (Part " + QByteArray::number(paragraph + 1)
           + ") Tj ET\n";
        y -= 20;
        c += "BT " + font + " 9.5 Tf 11.5 TL " + QByteArray::number(0.1 * paragraph) + " Tc 72 "
           + QByteArray::number(y) + " Td\n";
        for (int line = 0; line < 6; ++line) {
            QByteArray text;
            while (text.size() < 70)
                text += word() + ' ';
            if (line % 3 == 1)
                c += "[(" + text.left(30) + ") -80 (" + text.mid(30) + ")] TJ T*\n";
            else if (line % 3 == 2)
                c += "1.5 Tw (" + text + ") Tj 0 Tw T*\n";
            else
                c += "(" + text + ") Tj T*\n";
        }
        c += "ET\n";
        y -= 6 * 11.5 + 12;
    }
    c += "BT /F1 12 Tf 0 1 -1 0 560 300 Tm (Turned " + word() + ") Tj ET\n";
    c += "BT /F2 12 Tf 80 Tz 72 60 Td (Squeezed " + word() + ") Tj ET\n";
    return c;
}

QByteArray textPdf(int pages)
{
    const QByteArray resources = "<< /Font << /F1 " + QByteArray::number(3 + 2 * pages) + " 0 R /F2 "
                               + QByteArray::number(4 + 2 * pages) + " 0 R /F3 " + QByteArray::number(5 + 2 * pages)
                               + " 0 R /F4 " + QByteArray::number(6 + 2 * pages) + " 0 R /F5 "
                               + QByteArray::number(7 + 2 * pages) + " 0 R >> >>";
    QList<TestPage> list;
    for (int k = 0; k < pages; ++k)
        list.append(TestPage(manualPage(k), resources));
    const QByteArray standard = "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /BaseFont /";
    return makePdf(list, {standard + "Helvetica >>", standard + "Times-Italic >>", standard + "Courier >>",
                          standard + "Times-Bold >>", simpleFont("NoInstalledMatch", 540)});
}

}  // namespace

TEST(PdfTextImportDigest, GeneratedManualsImportAsBefore)
{
    const struct {
        int pages;
        const char *digest;
    } cases[] = {
        {1, "e3d0a251d59a59445495afdcda34c647a124769b98af3e9c6c409e9ae5895bbe"},
        {4, "8e8554ca27db46ea7a1e4e7df8916a13b70aa2d4571be2c9b64707445aa88d18"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pages);
        PdfFiles files;
        const QuorlDocument doc = PDFImporter::makeDocument(files.write(QStringLiteral("manual.pdf"), textPdf(c.pages)));
        ASSERT_EQ(doc.artboards.size(), c.pages);
        qsizetype text = 0, outlines = 0;
        for (const Layer &l : doc.artboards.first().layers)
            (l->text ? text : outlines) += 1;
        // Both kinds of layer are made, so both paths are held.
        EXPECT_GE(text, 8);
        EXPECT_GE(outlines, 3);
        EXPECT_EQ(digest(doc), c.digest);
    }
}

// Real manuals full of type (at most the hundred pages an import takes), where most lines are
// measured from kept glyph metrics rather than laid out by Qt: the documents they gave when
// every line was laid out by Qt.
TEST(PdfTextImportDigest, InstalledManualsImportAsBefore)
{
    const struct {
        const char *path;
        const char *package;
        const char *digest;
    } cases[] = {
        {"/usr/share/doc/xfig/xfig-howto.pdf", "xfig-doc",
         "a0e521081049df0df65e6a440e657db2ffde0d9a5337806f1aee903e73f9bf28"},
        // Its page 22 shows three labels mirrored: outlines where the page draws them.
        {"/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf", "python-reportlab-doc",
         "dfbd4ef7de608b8b96240ae98693f9b3994b28212f1aa57661667bf7d7ee3f18"},
    };
    QStringList missing;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        if (!QFileInfo::exists(path)) {
            missing.append(QString::fromLatin1(c.package));
            continue;
        }
        EXPECT_EQ(digest(PDFImporter::makeDocument(path)), c.digest);
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed (scripts/deps.sh installs them): " << missing.join(u' ').toStdString();
}
