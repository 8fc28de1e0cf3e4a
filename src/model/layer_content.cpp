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

QJsonValue JsonCodec<TextContent>::encode(const TextContent &t)
{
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
