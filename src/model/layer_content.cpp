#include "layer_content.h"

#include <algorithm>
#include <cmath>

namespace quorl {

double VideoContent::sourceTime(double t, double inTime) const
{
    double mapped = (t - inTime) * speed + sourceStart;
    if (std::isnan(mapped))  // e.g. design time with speed 0: show the first frame
        mapped = 0;
    const double last = std::max(sourceDuration - 0.001, 0.0);
    return std::min(std::isnan(last) ? 0.0 : last, std::max(mapped, 0.0));
}

namespace {

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

}  // namespace

bool textFitsLayer(QStringView text)
{
    // A UTF-16 unit takes one to three bytes (a pair of them four): most texts are decided
    // by their length alone.
    if (text.size() * 3 <= TextContent::maxBytes)
        return true;
    if (text.size() > TextContent::maxBytes)
        return false;
    return utf8Length(text) <= TextContent::maxBytes;
}

QString textTooLongMessage(QStringView text)
{
    const double mib = double(utf8Length(text)) / (1024 * 1024);
    // Just past the limit would round to "1.0 MiB", which reads as no excess at all.
    const QString size = mib < 1.05 ? QStringLiteral("over 1 MiB") : QStringLiteral("%1 MiB").arg(mib, 0, 'f', 1);
    return QStringLiteral("%1 of text; a text layer holds at most 1 MiB").arg(size);
}

QJsonValue JsonCodec<TextContent>::encode(const TextContent &t)
{
    // A file that holds more would not open again.
    if (!textFitsLayer(t.string))
        throw EncodeError(textTooLongMessage(t.string));
    QJsonObject o;
    o.insert(QLatin1String("string"), t.string);
    o.insert(QLatin1String("fontName"), t.fontName);
    o.insert(QLatin1String("fontSize"), JsonCodec<AnimatableDouble>::encode(t.fontSize));
    o.insert(QLatin1String("color"), JsonCodec<AnimatableColor>::encode(t.color));
    o.insert(QLatin1String("tracking"), JsonCodec<AnimatableDouble>::encode(t.tracking));
    o.insert(QLatin1String("lineHeight"), encodeNumber(t.lineHeight));
    o.insert(QLatin1String("alignment"), rawValue(t.alignment));
    return o;
}

TextContent JsonCodec<TextContent>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    TextContent t;
    t.string = r.string("string");
    if (!textFitsLayer(t.string))
        decodeFail(p.child("string"), textTooLongMessage(t.string));
    t.fontName = r.string("fontName");
    t.fontSize = r.get<AnimatableDouble>("fontSize");
    t.color = r.get<AnimatableColor>("color");
    t.tracking = r.get<AnimatableDouble>("tracking");
    t.lineHeight = r.number("lineHeight");
    t.alignment = r.enumeration<TextAlign>("alignment");
    return t;
}

QJsonValue JsonCodec<RasterContent>::encode(const RasterContent &c)
{
    QJsonObject o;
    o.insert(QLatin1String("image"), JsonCodec<PixelImage>::encode(c.image));
    return o;
}

RasterContent JsonCodec<RasterContent>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    return RasterContent{r.get<PixelImage>("image")};
}

QJsonValue JsonCodec<VideoContent>::encode(const VideoContent &c)
{
    QJsonObject o;
    o.insert(QLatin1String("path"), c.path);
    o.insert(QLatin1String("naturalSize"), JsonCodec<QSizeF>::encode(c.naturalSize));
    o.insert(QLatin1String("sourceDuration"), encodeNumber(c.sourceDuration));
    o.insert(QLatin1String("sourceStart"), encodeNumber(c.sourceStart));
    o.insert(QLatin1String("speed"), encodeNumber(c.speed));
    o.insert(QLatin1String("hasAudio"), c.hasAudio);
    return o;
}

VideoContent JsonCodec<VideoContent>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    VideoContent c;
    c.path = r.string("path");
    c.naturalSize = r.get<QSizeF>("naturalSize");
    c.sourceDuration = r.number("sourceDuration");
    c.sourceStart = r.number("sourceStart");
    c.speed = r.number("speed");
    c.hasAudio = r.boolean("hasAudio");
    return c;
}

}  // namespace quorl
