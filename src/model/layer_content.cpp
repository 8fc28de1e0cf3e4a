#include "layer_content.h"

#include "json_fields.h"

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

template <>
struct JsonFields<TextContent> {
    static constexpr auto list = std::tuple{
        // A file that holds more would not open again.
        field("string", &TextContent::string).refusing([](const QString &text) {
            return textFitsLayer(text) ? QString() : textTooLongMessage(text);
        }),
        field("fontName", &TextContent::fontName),
        field("fontSize", &TextContent::fontSize),
        field("color", &TextContent::color),
        field("tracking", &TextContent::tracking),
        field("lineHeight", &TextContent::lineHeight),
        field("alignment", &TextContent::alignment),
    };
};
template struct JsonCodec<TextContent>;

template <>
struct JsonFields<RasterContent> {
    static constexpr auto list = std::tuple{
        field("image", &RasterContent::image),
    };
};
template struct JsonCodec<RasterContent>;

template <>
struct JsonFields<VideoContent> {
    static constexpr auto list = std::tuple{
        field("path", &VideoContent::path),
        field("naturalSize", &VideoContent::naturalSize),
        field("sourceDuration", &VideoContent::sourceDuration),
        field("sourceStart", &VideoContent::sourceStart),
        field("speed", &VideoContent::speed),
        field("hasAudio", &VideoContent::hasAudio),
    };
};
template struct JsonCodec<VideoContent>;

}  // namespace quorl
