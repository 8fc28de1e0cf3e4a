#include "svg_pictures.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorl::Bitmap {

namespace {

// SVGs held inside SVGs are looked into this deep; deeper ones are not.
constexpr int deepest = 8;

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

void scan(const QByteArray &svg, SvgPictures &found, int depth, QSize *size = nullptr)
{
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (size && size->isEmpty())
            *size = rootSize(xml.attributes());
        if (xml.name() != QLatin1String("image"))
            continue;
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            // xlink:href, or href alone.
            if (attribute.name() != QLatin1String("href"))
                continue;
            const QString link = attribute.value().trimmed().toString();
            if (link.isEmpty())
                continue;
            // As the reader takes them: anything else is a path.
            if (!link.startsWith(QLatin1String("data"))) {
                found.unread = true;
                continue;
            }
            const qsizetype at = link.lastIndexOf(QLatin1String("base64,"));
            if (at < 0)
                continue;  // not decoded
            const QByteArray bytes = QByteArray::fromBase64(link.mid(at + 7).toLatin1());
            const QByteArray start = bytes.left(256).trimmed();
            if (start.startsWith("\x1f\x8b"))
                found.unread = true;  // perhaps a compressed SVG
            else if (start.startsWith('<') && depth >= deepest)
                found.unread = true;
            if (found.unread)
                return;
            if (start.startsWith('<')) {
                QSize drawn;
                scan(bytes, found, depth + 1, &drawn);
                if (!drawn.isEmpty())
                    found.held.append({drawn, QImage::Format_ARGB32_Premultiplied});
                continue;
            }
            const Claim claimed = claim(bytes);
            if (claimed.size.isValid())
                found.held.append(claimed);
        }
    }
}

}  // namespace

SvgPictures svgPictures(const QByteArray &svg)
{
    SvgPictures found;
    scan(svg, found, 0);
    return found;
}

}  // namespace quorl::Bitmap
