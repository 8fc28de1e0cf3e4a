// An SVG read as a picture reaches Qt's reader only rewritten, naming nothing outside itself,
// within the limits of what it may hold; whatever cannot be read so is refused with its reason.

#include "model/svg_reading.h"

#include "../support/fifo.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;
using Bitmap::SvgLimits;

namespace {

QByteArray svgOf(const QByteArray &inside, const QByteArray &before = {}, const QByteArray &attributes = {})
{
    return before + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"" + attributes + ">" + inside + "</svg>";
}

QByteArray dataUrl(const QByteArray &bytes, const char *type = "image/svg+xml")
{
    return QByteArray("data:") + type + ";base64," + bytes.toBase64();
}

QByteArray png(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString elsewhere(const char *file)
{
    return QStringLiteral("\u201c%1\u201d shows pictures kept in other files, or compressed inside it, which are not read.")
        .arg(QString::fromUtf8(file));
}

}  // namespace

// However an SVG spells a file it names (an undeclared prefix, no prefix, another prefix, an
// entity, an attribute's default from the DTD, a URL, inside an SVG it holds), an image naming
// one is refused, and a style sheet instruction is; references that Qt's reader only resolves
// inside the SVG are kept only as such. What reaches Qt's reader names no file, but in style
// sheets, of which it opens nothing: drawn, the pipe is never opened.
TEST(SvgReading, NothingAnSvgNamesOutsideItselfReachesQtsReader)
{
    QTemporaryDir dir;
    const Fifo pipe(dir.filePath(QStringLiteral("p.png")));
    ASSERT_TRUE(pipe.made());
    const QByteArray path = QFile::encodeName(pipe.path());
    const QByteArray image = "<image width=\"9\" height=\"9\" xlink:href=\"" + path + "\"/>";
    const QByteArray declared = " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    const QString styles = QStringLiteral("\u201cs.svg\u201d takes its styles from another file, which is not read.");
    struct Case {
        const char *what;
        QByteArray svg;
        QString refusal;  // empty: read, and drawn without opening the file
        bool named = false;  // read, with the path left in text Qt's reader opens nothing of
    };
    const Case cases[] = {
        {"xlink undeclared", svgOf(image), elsewhere("s.svg")},
        {"xlink declared", svgOf(image, {}, declared), elsewhere("s.svg")},
        {"no prefix", svgOf("<image width=\"9\" height=\"9\" href=\"" + path + "\"/>"), elsewhere("s.svg")},
        {"another prefix", svgOf("<image width=\"9\" height=\"9\" a:HREF=\"" + path + "\"/>"), elsewhere("s.svg")},
        {"a prefixed element", svgOf("<svg:image width=\"9\" height=\"9\" xlink:href=\"" + path + "\"/>"), elsewhere("s.svg")},
        {"a URL", svgOf("<image width=\"9\" height=\"9\" xlink:href=\" file://" + path + "\"/>"), elsewhere("s.svg")},
        {"a fragment, which names a file to Qt", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"#a\"/>"), elsewhere("s.svg")},
        {"data in name only", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"data/../" + path + "\"/>"), elsewhere("s.svg")},
        {"an entity", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"&p;\"/>", "<!DOCTYPE svg [<!ENTITY p \"" + path + "\">]>"),
         elsewhere("s.svg")},
        {"a default from the DTD",
         svgOf("<image width=\"9\" height=\"9\"/>", "<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA \"" + path + "\">]>"),
         elsewhere("s.svg")},
        {"inside an SVG it holds", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(svgOf(image)) + "\"/>"),
         elsewhere("s.svg")},
        {"inside an SVG it holds that begins with a comment",
         svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl("<!-- -->" + svgOf(image), "image/png") + "\"/>"), elsewhere("s.svg")},
        {"two deep", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(svgOf(image)) + "\"/>")) + "\"/>"),
         elsewhere("s.svg")},
        {"a style sheet", svgOf("", "<?xml-stylesheet type=\"text/css\" href=\"" + path + "\"?>"), styles},
        {"a style sheet of another type", svgOf("", "<?xml-stylesheet type=\"text/xsl\" href=\"" + path + "\"?>"), styles},
        // Read, with nothing naming the file left.
        {"a use of another file", svgOf("<use xlink:href=\"" + path + "#a\"/>"), {}},
        {"a link", svgOf("<a xlink:href=\"" + path + "\"><rect width=\"5\" height=\"5\"/></a>"), {}},
        {"a gradient of another file", svgOf("<linearGradient id=\"g\" xlink:href=\"" + path + "#g\"/>"), {}},
        {"an external entity", svgOf("<text>&x;</text>", "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + path + "\">]>"), {}},
        {"another instruction", svgOf("", "<?other href=\"" + path + "\"?>"), {}},
        {"a comment", svgOf("<!-- " + path + " -->"), {}},
        {"style sheets", svgOf("<style>@import url(" + path + "); @import \"" + path + "\"; rect { fill: url(" + path
                                   + ") } @font-face { font-family: F; src: url(" + path + ") }</style><rect width=\"9\" "
                                   "height=\"9\" style=\"fill: url(" + path + ")\" mask=\"url(" + path + "#m)\"/>"
                                   "<text font-family=\"F\">F</text>"),
         {}, true},
        // Bytes of no format Qt reads are left out: it draws nothing of them.
        {"unknown bytes", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(" x<!-- -->" + svgOf(image)) + "\"/>"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap::SvgReading read = Bitmap::readSvg(c.svg, QStringLiteral("s.svg"));
        EXPECT_EQ(read.refusal, c.refusal);
        if (c.refusal.isEmpty()) {
            ASSERT_FALSE(read.svg.isEmpty());
            EXPECT_EQ(read.svg.contains(path), c.named) << read.svg.constData();
            EXPECT_FALSE(QImage::fromData(read.svg).isNull());
        } else {
            EXPECT_TRUE(read.svg.isEmpty());
        }
    }
    // References to its own elements stay, and are drawn.
    const QByteArray own = svgOf("<defs><rect id=\"r\" width=\"40\" height=\"30\" fill=\"#00ff00\"/></defs><use xlink:href=\"#r\"/>");
    const Bitmap::SvgReading read = Bitmap::readSvg(own, QStringLiteral("own.svg"));
    EXPECT_EQ(QImage::fromData(read.svg).pixel(20, 15), qRgb(0, 255, 0));
    EXPECT_FALSE(pipe.readerWasBlocked());
}

// The rewritten SVG draws as the SVG did (entities, CDATA styles, other encodings, prefixes,
// the pictures it holds), and reads back to itself.
TEST(SvgReading, TheRewrittenSvgDrawsTheSame)
{
    const QByteArray held = svgOf("<rect width=\"40\" height=\"30\" fill=\"#0000ff\"/>");
    const QByteArray samples[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "<!ENTITY st0 \"fill:#FF0000;\">]>\n<!-- caf\xe9 -->\n<svg xmlns=\"&ns_svg;\" xmlns:x=\"urn:x\" width=\"40\" height=\"30\">"
        "<style><![CDATA[ .b { fill: #00ff00 } ]]></style><rect width=\"20\" height=\"30\" style=\"&st0;\"/>"
        "<rect class=\"b\" x=\"20\" width=\"20\" height=\"15\" x:note=\"a &lt; b\"/></svg>",
        svgOf("<rect width=\"40\" height=\"30\" fill=\"#102030\"/><image width=\"20\" height=\"30\" xlink:href=\"" + dataUrl(png(4, qRgb(250, 10, 10)), "image/png")
              + "\"/><image x=\"20\" width=\"20\" height=\"30\" xlink:href=\"" + dataUrl(held) + "\"/>"),
        QStringEncoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom)(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
                           "height=\"30\"><text y=\"20\">\u00e9t\u00e9</text><rect width=\"20\" height=\"30\" fill=\"#abcdef\"/></svg>")),
    };
    for (const QByteArray &svg : samples) {
        const Bitmap::SvgReading read = Bitmap::readSvg(svg, QStringLiteral("sample.svg"));
        ASSERT_EQ(read.refusal, QString());
        const QImage before = QImage::fromData(svg), after = QImage::fromData(read.svg);
        ASSERT_FALSE(before.isNull());
        EXPECT_EQ(after, before) << read.svg.constData();
        EXPECT_EQ(Bitmap::readSvg(read.svg, QStringLiteral("sample.svg")).svg, read.svg);
    }
    // The pictures it holds are told with what its reader holds parsed.
    const Bitmap::SvgReading holding = Bitmap::readSvg(samples[1], QStringLiteral("holding.svg"));
    ASSERT_EQ(holding.held.size(), 2);
    EXPECT_EQ(holding.held[0].size, QSize(4, 4));
    EXPECT_EQ(holding.held[1].size, QSize(100, 100));  // drawn at no less than the reader's 100
    EXPECT_GT(holding.parsing, quint64(samples[1].size()));
}

// What an SVG may hold is bounded before Qt's reader parses any of it, and one past a bound, or
// one that cannot be read, is refused in the words of what it met.
TEST(SvgReading, RefusalsSayWhy)
{
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]>" + svgOf("<text>&l9;</text>");
    // Each entity well below what the XML reader takes of one, many times over.
    const QByteArray wide = svgOf("<g a=\"" + QByteArray("&w;").repeated(10000) + "\"/>",
                                  "<!DOCTYPE svg [<!ENTITY w \"" + QByteArray(4000, 'w') + "\">]>");
    const QByteArray looping = svgOf("<text>&a;</text>", "<!DOCTYPE svg [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>");
    // Each defined in terms of the next declared.
    QByteArray chain = "<!DOCTYPE svg [";
    for (int i = 80; i >= 1; --i)
        chain += "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i - 1) + ";\">";
    chain += "<!ENTITY e0 \"x\">]>";
    // An SVG holding one that holds one, and so on, `levels` deep.
    const auto nested = [](int levels) {
        QByteArray svg = svgOf("<rect width=\"1\" height=\"1\"/>");
        for (int i = 0; i < levels; ++i)
            svg = svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(svg) + "\"/>");
        return svg;
    };
    // Elements open inside one another `open` deep, the root and a square innermost among them.
    const auto deep = [](int open) {
        return svgOf(QByteArray("<g>").repeated(open - 2) + "<rect width=\"9\" height=\"9\"/>" + QByteArray("</g>").repeated(open - 2));
    };
    const QString nestedDeep = QStringLiteral("nests its elements more than 2,048 deep, the most an SVG read as a picture may nest them.");
    const QString text = QStringLiteral("holds more than 32 MiB of SVG text, its entities expanded and the pictures it holds "
                                        "included, the most an SVG read as a picture may hold.");
    struct Case {
        const char *what;
        QByteArray svg;
        QString refusal;  // after the quoted name and a space
    };
    const Case cases[] = {
        {"a billion laughs", laughs, text},
        {"many references", wide, text},
        {"too large", svgOf("<desc>" + QByteArray(SvgLimits::text, 'x') + "</desc>"), text},
        {"too many elements", svgOf(QByteArray("<g/>").repeated(SvgLimits::elements)),
         QStringLiteral("has more than 100,000 elements, the most an SVG read as a picture may have.")},
        {"too much text", svgOf("<text>" + QByteArray(SvgLimits::glyphs / 2, 'a') + "<tspan>" + QByteArray(SvgLimits::glyphs / 2 + 1, 'b') + "</tspan></text>"),
         QStringLiteral("draws more than 50,000 characters of text, the most an SVG read as a picture may draw.")},
        {"too deep", nested(SvgLimits::depth + 1), QStringLiteral("holds SVGs inside SVGs more than 8 deep, which are not read.")},
        {"nested too deep", deep(SvgLimits::nesting + 1), nestedDeep},
        {"nested far too deep", deep(99'000), nestedDeep},
        {"nested too deep inside one it holds",
         svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(deep(SvgLimits::nesting + 1)) + "\"/>"), nestedDeep},
        {"compressed inside", svgOf("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUrl(QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(40, 'z'), "image/svg+xml") + "\"/>"),
         QStringLiteral("shows pictures kept in other files, or compressed inside it, which are not read.")},
        {"not well formed", svgOf("<g>\n<rect/>"), QStringLiteral("can\u2019t be read as an SVG: opening and ending tag mismatch, on line 2.")},
        {"an entity of itself", looping, QStringLiteral("can\u2019t be read as an SVG: self-referencing entity detected, on line 1.")},
        {"entities too deep", svgOf("<text>&e80;</text>", chain),
         QStringLiteral("can\u2019t be read as an SVG: its entities are defined in terms of others more than 64 deep.")},
        {"not an SVG", "<html><svg/></html>", QStringLiteral("can\u2019t be read as an SVG: it begins with <html> rather than <svg>.")},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><svg/>",
         QStringLiteral("is written in the \u201cx-none\u201d encoding, which is not read.")},
        {"not its encoding", "<svg>\xff\xfe\xfd</svg>", QStringLiteral("can\u2019t be read as an SVG: its text is not valid UTF-8.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap::SvgReading read = Bitmap::readSvg(c.svg, QStringLiteral("x.svg"));
        EXPECT_EQ(read.refusal, QStringLiteral("\u201cx.svg\u201d ") + c.refusal);
        EXPECT_TRUE(read.svg.isEmpty());
    }
    // At the bounds, read.
    EXPECT_EQ(Bitmap::readSvg(svgOf(QByteArray("<g/>").repeated(SvgLimits::elements - 1)), QStringLiteral("x.svg")).refusal, QString());
    EXPECT_EQ(Bitmap::readSvg(svgOf("<text>" + QByteArray(SvgLimits::glyphs, 'a') + "</text>"), QStringLiteral("x.svg")).refusal, QString());
    EXPECT_EQ(Bitmap::readSvg(nested(SvgLimits::depth), QStringLiteral("x.svg")).refusal, QString());
    // As deep as Qt's reader reads, which draws it.
    const Bitmap::SvgReading deepest = Bitmap::readSvg(deep(SvgLimits::nesting), QStringLiteral("x.svg"));
    ASSERT_EQ(deepest.refusal, QString());
    QBuffer rewritten;
    rewritten.setData(deepest.svg);
    rewritten.open(QIODevice::ReadOnly);
    const QImage drawn = QImageReader(&rewritten, "svg").read();
    ASSERT_FALSE(drawn.isNull()) << "Qt's reader refuses what is read as an SVG";
    EXPECT_EQ(drawn.pixelColor(4, 4), QColor(Qt::black));
}

// An abandoned read stops without a refusal.
TEST(SvgReading, AnAbandonedReadStops)
{
    int asked = 0;
    const Bitmap::Abandoned abandoned = [&] { return ++asked > 2; };
    const Bitmap::SvgReading read = Bitmap::readSvg(svgOf(QByteArray("<g/>").repeated(50000)), QStringLiteral("x.svg"), abandoned);
    EXPECT_TRUE(read.svg.isEmpty());
    EXPECT_EQ(read.refusal, QString());
    EXPECT_EQ(asked, 3);
}
