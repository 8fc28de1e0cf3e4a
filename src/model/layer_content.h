#pragma once

// The contents of text, raster and video layers.

#include "animatable.h"
#include "pixel_image.h"

namespace quorl {

enum class TextAlign { left, center, right };
template <>
struct EnumNames<TextAlign> {
    static constexpr std::array<std::string_view, 3> raw{"left", "center", "right"};
};

struct TextContent {
    // The most text one layer holds, in UTF-8 bytes. A long chapter lays out in a moment; much
    // more would stall every view and every agent request that shows the layer.
    static constexpr qsizetype maxBytes = 1024 * 1024;

    QString string = QStringLiteral("Text");
    QString fontName = QStringLiteral("HelveticaNeue-Medium");  // a PostScript name
    AnimatableDouble fontSize{72.0};
    AnimatableColor color{RGBA(0, 0, 0, 1)};
    AnimatableDouble tracking{0.0};
    double lineHeight = 1.15;  // line pitch as a multiple of the font size
    TextAlign alignment = TextAlign::left;

    friend bool operator==(const TextContent &, const TextContent &) = default;
};

struct RasterContent {
    PixelImage image;

    friend bool operator==(const RasterContent &, const RasterContent &) = default;
};

struct VideoContent {
    QString path;           // the movie file; the document never holds the movie itself
    QSizeF naturalSize{0, 0};
    double sourceDuration = 0;
    double sourceStart = 0;  // movie time shown at the layer's in time
    double speed = 1;
    bool hasAudio = false;

    // The movie time shown at document time t for a layer starting at inTime: held at the first
    // frame before the start and 1 ms before the end after it.
    double sourceTime(double t, double inTime) const;

    friend bool operator==(const VideoContent &a, const VideoContent &b)
    {
        return a.path == b.path && a.naturalSize.width() == b.naturalSize.width()
            && a.naturalSize.height() == b.naturalSize.height() && a.sourceDuration == b.sourceDuration
            && a.sourceStart == b.sourceStart && a.speed == b.speed && a.hasAudio == b.hasAudio;
    }
};

// Whether `text` fits in one text layer (maxBytes of UTF-8), counted without encoding it.
bool textFitsLayer(QStringView text);
// The sentence that refuses a text too long for one layer.
QString textTooLongMessage(QStringView text);

// Their fields are described in layer_content.cpp.
extern template struct JsonCodec<TextContent>;
extern template struct JsonCodec<RasterContent>;
extern template struct JsonCodec<VideoContent>;

}  // namespace quorl
