#include "svg_reading.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace quorl::Bitmap {

namespace {

// Qt's reader holds about this much memory for each character of an SVG it parses, and for each
// element beyond that (measured on shapes, paths, point lists and styles: 6 to 13 bytes a
// character, 0.3 to 0.7 KiB an element).
constexpr quint64 parsedBytesPerCharacter = 14;
constexpr quint64 parsedBytesPerElement = 768;
// Entities defined in terms of others are followed this deep; no SVG needs more.
constexpr int deepestEntity = 64;

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// A length of the root element in pixels as the reader takes it (90 to the inch); nothing
// for none or a share.
std::optional<double> pixels(QStringView length)
{
    static const std::pair<const char *, double> units[] = {{"px", 1}, {"pt", 1.25}, {"pc", 15}, {"mm", 3.543307},
                                                            {"cm", 35.43307}, {"in", 90}};
    length = length.trimmed();
    double scale = 1;
    for (const auto &[unit, factor] : units)
        if (length.endsWith(QLatin1String(unit))) {
            length.chop(2);
            scale = factor;
            break;
        }
    bool ok = false;
    const double value = length.toDouble(&ok) * scale;
    return ok && std::isfinite(value) ? std::optional<double>(std::abs(value)) : std::nullopt;
}

// The size an SVG held in another is drawn at, from its root element, without drawing it: the
// larger of its width and height and its view box's, each way (what is not told counts as
// 100, as the reader takes it).
QSize rootSize(const QXmlStreamAttributes &root)
{
    double w = 100, h = 100;
    const QList<QStringView> box = root.value(QLatin1String("viewBox")).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (box.size() == 4) {
        w = std::max(w, pixels(box[2]).value_or(0));
        h = std::max(h, pixels(box[3]).value_or(0));
    }
    w = std::max(w, pixels(root.value(QLatin1String("width"))).value_or(0));
    h = std::max(h, pixels(root.value(QLatin1String("height"))).value_or(0));
    constexpr double most = 1 << 30;
    return QSize(int(std::ceil(std::min(w, most))), int(std::ceil(std::min(h, most))));
}

// Thrown by the read: the SVG is refused for this reason, or nobody waits for it any more.
struct Refused {
    QString why;
};
struct Abandon {};

class Reader {
public:
    Reader(const QString &fileName, const Abandoned &abandoned) : fileName_(fileName), abandoned_(abandoned) {}

    // The SVG made safe; `drawn` takes the size it is drawn at when held in another.
    QByteArray rewrite(const QByteArray &bytes, int depth, QSize *drawn = nullptr);

    QList<Claim> held;
    qint64 text = 0;
    qint64 elements = 0;
    qint64 glyphs = 0;

private:
    [[noreturn]] static void refuse(const QString &sentence) { throw Refused{sentence}; }
    void count(qint64 characters);
    QString decoded(const QByteArray &bytes) const;
    void countEntities(const QXmlStreamReader &xml, QStringView text);
    std::optional<QString> reference(QStringView element, QStringView value, int depth);
    std::optional<QByteArray> picture(const QByteArray &bytes, int depth);
    QString pictureElsewhere() const
    {
        return QStringLiteral("\u201c%1\u201d shows pictures kept in other files, or compressed inside it, which are not read.").arg(fileName_);
    }

    const QString fileName_;
    const Abandoned &abandoned_;
};

void Reader::count(qint64 characters)
{
    text += characters;
    if (text > SvgLimits::text)
        refuse(QStringLiteral("\u201c%1\u201d holds more than %2 MiB of SVG text, its entities expanded and the pictures it "
                              "holds included, the most an SVG read as a picture may hold.")
                   .arg(fileName_, number(SvgLimits::text >> 20)));
}

// The text as the XML reader would decode it: by its byte order mark or its first character,
// else by the encoding it declares, else as UTF-8.
QString Reader::decoded(const QByteArray &bytes) const
{
    std::optional<QStringConverter::Encoding> known = QStringConverter::encodingForData(bytes, u'<');
    QStringDecoder decoder(known.value_or(QStringConverter::Utf8));
    QString name = QStringLiteral("UTF-8");
    if (!known) {
        static const QRegularExpression declared(QStringLiteral("^<\\?xml\\s[^>]*?encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch match = declared.match(QString::fromLatin1(bytes.left(1024)));
        if (match.hasMatch()) {
            name = match.captured(1);
            decoder = QStringDecoder(name.toLatin1().constData());
            if (!decoder.isValid())
                refuse(QStringLiteral("\u201c%1\u201d is written in the \u201c%2\u201d encoding, which is not read.").arg(fileName_, name));
        }
    } else {
        name = QString::fromLatin1(QStringConverter::nameForEncoding(*known));
    }
    QString text = decoder(bytes);
    if (decoder.hasError())
        refuse(QStringLiteral("\u201c%1\u201d can\u2019t be read as an SVG: its text is not valid %2.").arg(fileName_, name));
    return text;
}

// The XML reader expands the entities the SVG declares inside each text and attribute value it
// reads, whole: a few bytes can name gigabytes. What they expand to is counted from the
// declarations and the references in the text before any is expanded.
void Reader::countEntities(const QXmlStreamReader &xml, QStringView text)
{
    QHash<QString, QString> values;
    for (const QXmlStreamEntityDeclaration &entity : xml.entityDeclarations())
        // The first declaration holds; one naming another file is never read, by either reader.
        if (entity.systemId().isEmpty() && entity.publicId().isEmpty() && !values.contains(entity.name().toString()))
            values.insert(entity.name().toString(), entity.value().toString());
    if (values.isEmpty())
        return;
    qsizetype longest = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        longest = std::max(longest, it.key().size());
    QHash<QString, qint64> sizes;
    // The characters the references in `within` add, for each `&name;` of a declared entity.
    std::function<qint64(QStringView, int)> added = [&](QStringView within, int depth) -> qint64 {
        qint64 sum = 0;
        for (qsizetype at = within.indexOf(u'&'); at >= 0; at = within.indexOf(u'&', at + 1)) {
            // Only as far as the longest name reaches: a text of many `&` is still read once.
            const qsizetype end = within.mid(at + 1, longest + 1).indexOf(u';');
            if (end < 0)
                continue;
            const QString name = within.mid(at + 1, end).toString();
            const auto value = values.constFind(name);
            if (value == values.cend())
                continue;
            qint64 size = 0;
            if (const auto known = sizes.constFind(name); known != sizes.cend()) {
                size = *known;
            } else {
                if (depth >= deepestEntity)
                    refuse(QStringLiteral("\u201c%1\u201d can\u2019t be read as an SVG: its entities are defined in terms of "
                                          "others more than %2 deep.").arg(fileName_, number(deepestEntity)));
                // Marked first, so that one defined in terms of itself ends (the XML reader refuses it).
                sizes.insert(name, 0);
                size = std::min(value->size() + added(*value, depth + 1), SvgLimits::text + 1);
                sizes.insert(name, size);
            }
            sum = std::min(sum + size, SvgLimits::text + 1);
        }
        return sum;
    };
    count(added(text, 0));
}

QByteArray Reader::rewrite(const QByteArray &bytes, int depth, QSize *drawn)
{
    // Not even decoded when its bytes alone pass the limit.
    if (bytes.size() > SvgLimits::text)
        count(bytes.size());
    const QString source = decoded(bytes);
    QXmlStreamReader xml(source);
    // As Qt's SVG reader reads: a prefix is part of a name, declared or not.
    xml.setNamespaceProcessing(false);
    // Counted here, against the limit on the whole text.
    xml.setEntityExpansionLimit(int(SvgLimits::text));
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    // For each open element, whether it lies inside text.
    QList<bool> inText;
    bool rooted = false;
    for (int tokens = 0; !xml.atEnd(); ++tokens) {
        if (tokens % 1024 == 0 && abandoned_ && abandoned_())
            throw Abandon{};
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // The whole text, the declarations' own references included: more than is
            // expanded, never less.
            countEntities(xml, source);
            break;
        case QXmlStreamReader::StartElement: {
            if (++elements > SvgLimits::elements)
                refuse(QStringLiteral("\u201c%1\u201d has more than %2 elements, the most an SVG read as a picture may have.")
                                      .arg(fileName_, number(SvgLimits::elements)));
            const QStringView name = xml.name();
            if (!rooted) {
                if (name != QLatin1String("svg"))
                    refuse(QStringLiteral("\u201c%1\u201d can\u2019t be read as an SVG: it begins with <%2> rather than <svg>.")
                               .arg(fileName_, xml.qualifiedName().toString()));
                rooted = true;
                if (drawn)
                    *drawn = rootSize(xml.attributes());
            }
            inText.append((!inText.isEmpty() && inText.last()) || name == QLatin1String("text") || name == QLatin1String("textArea"));
            if (inText.size() > SvgLimits::nesting)
                refuse(QStringLiteral("\u201c%1\u201d nests its elements more than %2 deep, the most an SVG read as a picture may nest them.")
                           .arg(fileName_, number(SvgLimits::nesting)));
            count(xml.qualifiedName().size());
            writer.writeStartElement(xml.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                count(attribute.qualifiedName().size() + attribute.value().size());
                // xlink:href, href, or any other prefix's: each names something.
                if (attribute.name().compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
                    if (const std::optional<QString> kept = reference(name, attribute.value(), depth))
                        writer.writeAttribute(attribute.qualifiedName().toString(), *kept);
                    continue;
                }
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            inText.removeLast();
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            count(xml.text().size());
            if (!inText.isEmpty() && inText.last() && (glyphs += xml.text().size()) > SvgLimits::glyphs)
                refuse(QStringLiteral("\u201c%1\u201d draws more than %2 characters of text, the most an SVG read as a picture may draw.")
                           .arg(fileName_, number(SvgLimits::glyphs)));
            writer.writeCharacters(xml.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            // Qt's reader reads the file a style sheet instruction names; other instructions
            // mean nothing to it.
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"), Qt::CaseInsensitive) == 0)
                refuse(QStringLiteral("\u201c%1\u201d takes its styles from another file, which is not read.").arg(fileName_));
            break;
        case QXmlStreamReader::Invalid: {
            QString why = xml.errorString();
            if (why.endsWith(u'.'))
                why.chop(1);
            if (!why.isEmpty())
                why[0] = why[0].toLower();
            refuse(QStringLiteral("\u201c%1\u201d can\u2019t be read as an SVG: %2, on line %3.")
                       .arg(fileName_, why, number(xml.lineNumber())));
            break;
        }
        default:
            // The document's start (written anew), comments, and references to entities the
            // SVG does not declare, which neither reader expands.
            break;
        }
    }
    writer.writeEndDocument();
    return out;
}

// What a reference is written as: an image only as the picture it holds, anything else only to
// one of the SVG's own elements; nothing when it is left out.
std::optional<QString> Reader::reference(QStringView element, QStringView value, int depth)
{
    const QStringView link = value.trimmed();
    if (element.compare(QLatin1String("image"), Qt::CaseInsensitive) != 0)
        return link.startsWith(u'#') ? std::optional<QString>(value.toString()) : std::nullopt;
    // Qt's reader takes any other link of an image for a path, even one to its own element.
    if (!link.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        refuse(pictureElsewhere());
    const qsizetype at = link.lastIndexOf(QLatin1String("base64,"));
    if (at < 0)
        return std::nullopt;  // not decoded by Qt's reader: it draws nothing for it
    const std::optional<QByteArray> bytes = picture(QByteArray::fromBase64(link.mid(at + 7).toLatin1()), depth);
    if (!bytes)
        return std::nullopt;
    return QStringLiteral("data:;base64,") + QString::fromLatin1(bytes->toBase64());
}

// The picture an image holds, as Qt's reader is given it: an SVG made safe, any other picture
// as it is (its reader opens nothing), counted among those held; nothing for bytes of no format
// Qt reads, which it would not draw.
std::optional<QByteArray> Reader::picture(const QByteArray &bytes, int depth)
{
    // The format Qt's reader decodes it as, told the same way.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader(&buffer).format();
    if (format.isEmpty())
        return std::nullopt;
    if (format == "svgz")
        refuse(pictureElsewhere());
    if (format == "svg") {
        if (depth + 1 > SvgLimits::depth)
            refuse(QStringLiteral("\u201c%1\u201d holds SVGs inside SVGs more than %2 deep, which are not read.")
                       .arg(fileName_, number(SvgLimits::depth)));
        QSize size;
        const QByteArray inner = rewrite(bytes, depth + 1, &size);
        if (!size.isEmpty())
            held.append({size, QImage::Format_ARGB32_Premultiplied});
        return inner;
    }
    const Claim claimed = claim(bytes);
    if (claimed.size.isValid())
        held.append(claimed);
    return bytes;
}

}  // namespace

SvgReading readSvg(const QByteArray &bytes, const QString &fileName, const Abandoned &abandoned)
{
    SvgReading reading;
    Reader reader(fileName, abandoned);
    try {
        reading.svg = reader.rewrite(bytes, 0);
    } catch (const Refused &refused) {
        reading.refusal = refused.why;
        return reading;
    } catch (const Abandon &) {
        return reading;
    }
    reading.held = reader.held;
    reading.parsing = quint64(reading.svg.size()) * parsedBytesPerCharacter + quint64(reader.elements) * parsedBytesPerElement;
    return reading;
}

}  // namespace quorl::Bitmap
