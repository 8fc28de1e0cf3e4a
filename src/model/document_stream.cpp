#include "document_stream.h"

#include "json_reader.h"
#include "json_writer.h"

#include <cmath>
#include <stdexcept>

// The direct way mirrors each type's JsonCodec: the same keys and values, written in the order
// QJsonObject keeps them (sorted), and read with the same rules. The tests hold the two to each
// other byte for byte, so a field added to a codec must be added here too.

namespace quorl::document_file {

// ---- writing --------------------------------------------------------------------------------

namespace {

using W = JsonWriter;

// Thrown out of the direct writer for a value the tree's way must report.
struct Declined {};

// Every value's writer, declared first so that the templates below find each one.
void value(W &w, double d);
void value(W &w, const QPointF &p);
void value(W &w, const QSizeF &s);
void value(W &w, const RGBA &c);
void value(W &w, const PixelImage &image);
void value(W &w, const TimeSpan &s);
void value(W &w, const Transition &t);
void value(W &w, const Effect &e);
void value(W &w, const Material &m);
void value(W &w, const PathNode &n);
void value(W &w, const Subpath &s);
void value(W &w, const ShapeContent &s);
void value(W &w, const TextContent &t);
void value(W &w, const RasterContent &c);
void value(W &w, const VideoContent &c);
void value(W &w, const Transform2D &t);
void value(W &w, const Layer &layer);
void value(W &w, const Artboard &a);
void value(W &w, const TextureAsset &t);
void value(W &w, const AudioOp &op);
void value(W &w, const Soundtrack &s);
void value(W &w, const LayoutGrid &g);

void number(W &w, double d)
{
    if (!std::isfinite(d))
        throw Declined{};
    w.number(d);
}

template <class E>
void enumeration(W &w, E e)
{
    const auto &names = EnumNames<E>::raw;
    const auto i = static_cast<std::size_t>(e);
    w.string(i < names.size() ? names[i] : std::string_view());
}

void uuid(W &w, const QUuid &id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[36];
    int k = 0;
    const auto put = [&](quint64 v, int bytes) {
        for (int shift = 8 * bytes - 4; shift >= 0; shift -= 4)
            text[k++] = digits[(v >> shift) & 15];
    };
    put(id.data1, 4);
    text[k++] = '-';
    put(id.data2, 2);
    text[k++] = '-';
    put(id.data3, 2);
    text[k++] = '-';
    put(id.data4[0], 1);
    put(id.data4[1], 1);
    text[k++] = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 1);
    w.string(std::string_view(text, 36));
}

void value(W &w, double d) { number(w, d); }
void value(W &w, const QPointF &p)
{
    w.beginArray();
    number(w, p.x());
    number(w, p.y());
    w.endArray();
}
void value(W &w, const QSizeF &s)
{
    w.beginArray();
    number(w, s.width());
    number(w, s.height());
    w.endArray();
}
void value(W &w, const RGBA &c)
{
    w.beginObject();
    w.key("a");
    number(w, c.a);
    w.key("b");
    number(w, c.b);
    w.key("g");
    number(w, c.g);
    w.key("r");
    number(w, c.r);
    w.endObject();
}

template <class T>
void value(W &w, const Animatable<T> &a)
{
    w.beginObject();
    w.key("base");
    value(w, a.base);
    w.key("keyframes");
    w.beginArray();
    for (const Keyframe<T> &k : a.keyframes) {
        w.beginObject();
        w.key("easing");
        enumeration(w, k.easing);
        w.key("time");
        number(w, k.time);
        w.key("value");
        value(w, k.value);
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

void value(W &w, const PixelImage &image)
{
    const QByteArray png = Bitmap::pngData(image.image());
    if (png.isEmpty())
        throw Declined{};
    const QByteArray text = png.toBase64();
    w.string(std::string_view(text.constData(), size_t(text.size())));
}

void value(W &w, const TimeSpan &s)
{
    w.beginObject();
    w.key("end");
    number(w, s.end);
    w.key("start");
    number(w, s.start);
    w.endObject();
}

void value(W &w, const Transition &t)
{
    w.beginObject();
    w.key("duration");
    number(w, t.duration);
    w.key("kind");
    enumeration(w, t.kind);
    w.endObject();
}

void value(W &w, const Effect &e)
{
    w.beginObject();
    w.key("amount");
    value(w, e.amount);
    w.key("enabled");
    w.boolean(e.enabled);
    w.key("id");
    uuid(w, e.id);
    w.key("kind");
    enumeration(w, e.kind);
    w.endObject();
}

void value(W &w, const Material &m)
{
    w.beginObject();
    w.key("amount");
    value(w, m.amount);
    w.key("invert");
    w.boolean(m.invert);
    w.key("mode");
    enumeration(w, m.mode);
    w.key("scale");
    number(w, m.scale);
    w.key("seed");
    w.integer(m.seed);
    w.key("softness");
    number(w, m.softness);
    w.key("texture");
    w.string(m.texture);
    w.key("threshold");
    number(w, m.threshold);
    w.endObject();
}

void value(W &w, const PathNode &n)
{
    w.beginObject();
    w.key("inHandle");
    value(w, n.inHandle);
    w.key("outHandle");
    value(w, n.outHandle);
    w.key("point");
    value(w, n.point);
    w.endObject();
}

template <class T>
void list(W &w, const QList<T> &items)
{
    w.beginArray();
    for (const T &item : items)
        value(w, item);
    w.endArray();
}

void value(W &w, const Subpath &s)
{
    w.beginObject();
    w.key("closed");
    w.boolean(s.closed);
    w.key("nodes");
    list(w, s.nodes);
    w.endObject();
}

void value(W &w, const ShapeContent &s)
{
    w.beginObject();
    w.key("cap");
    enumeration(w, s.cap);
    w.key("cornerRadius");
    value(w, s.cornerRadius);
    w.key("dash");
    number(w, s.dash);
    w.key("evenOdd");
    w.boolean(s.evenOdd);
    w.key("fill");
    value(w, s.fill);
    w.key("fill2");
    value(w, s.fill2);
    w.key("fillType");
    enumeration(w, s.fillType);
    w.key("gap");
    number(w, s.gap);
    w.key("gradientAngle");
    value(w, s.gradientAngle);
    w.key("innerRatio");
    value(w, s.innerRatio);
    w.key("join");
    enumeration(w, s.join);
    w.key("points");
    w.integer(s.points);
    w.key("size");
    value(w, s.size);
    w.key("stroke");
    value(w, s.stroke);
    w.key("strokeEnabled");
    w.boolean(s.strokeEnabled);
    w.key("strokeWidth");
    value(w, s.strokeWidth);
    w.key("subpaths");
    list(w, s.subpaths);
    w.key("trimEnd");
    value(w, s.trimEnd);
    w.key("trimStart");
    value(w, s.trimStart);
    w.key("type");
    enumeration(w, s.type);
    w.endObject();
}

void value(W &w, const TextContent &t)
{
    if (!textFitsLayer(t.string))
        throw Declined{};
    w.beginObject();
    w.key("alignment");
    enumeration(w, t.alignment);
    w.key("color");
    value(w, t.color);
    w.key("fontName");
    w.string(t.fontName);
    w.key("fontSize");
    value(w, t.fontSize);
    w.key("lineHeight");
    number(w, t.lineHeight);
    w.key("string");
    w.string(t.string);
    w.key("tracking");
    value(w, t.tracking);
    w.endObject();
}

void value(W &w, const RasterContent &c)
{
    w.beginObject();
    w.key("image");
    value(w, c.image);
    w.endObject();
}

void value(W &w, const VideoContent &c)
{
    w.beginObject();
    w.key("hasAudio");
    w.boolean(c.hasAudio);
    w.key("naturalSize");
    value(w, c.naturalSize);
    w.key("path");
    w.string(c.path);
    w.key("sourceDuration");
    number(w, c.sourceDuration);
    w.key("sourceStart");
    number(w, c.sourceStart);
    w.key("speed");
    number(w, c.speed);
    w.endObject();
}

void value(W &w, const Transform2D &t)
{
    w.beginObject();
    w.key("position");
    value(w, t.position);
    w.key("rotation");
    value(w, t.rotation);
    w.key("scale");
    value(w, t.scale);
    w.endObject();
}

template <class T>
void optional(W &w, const char *key, const std::optional<T> &v)
{
    if (v) {
        w.key(key);
        value(w, *v);
    }
}

void value(W &w, const Layer &layer)
{
    const LayerData &l = layer.data();
    w.beginObject();
    w.key("blendMode");
    enumeration(w, l.blendMode);
    w.key("children");
    list(w, l.children);
    if (l.container) {
        w.key("container");
        w.boolean(*l.container);
    }
    w.key("effects");
    list(w, l.effects);
    w.key("id");
    uuid(w, l.id);
    w.key("inTime");
    number(w, l.inTime);
    w.key("kind");
    enumeration(w, l.kind);
    w.key("locked");
    w.boolean(l.locked);
    if (l.mask) {
        w.key("mask");
        enumeration(w, *l.mask);
    }
    optional(w, "material", l.material);
    w.key("name");
    w.string(l.name);
    w.key("opacity");
    value(w, l.opacity);
    w.key("outTime");
    number(w, l.outTime);
    optional(w, "raster", l.raster);
    optional(w, "shape", l.shape);
    optional(w, "text", l.text);
    w.key("transform");
    value(w, l.transform);
    optional(w, "transitionIn", l.transitionIn);
    optional(w, "transitionOut", l.transitionOut);
    optional(w, "video", l.video);
    w.key("visible");
    w.boolean(l.visible);
    w.endObject();
}

void value(W &w, const Artboard &a)
{
    w.beginObject();
    w.key("background");
    value(w, a.background);
    w.key("id");
    uuid(w, a.id);
    w.key("layers");
    list(w, a.layers);
    w.key("name");
    w.string(a.name);
    optional(w, "span", a.span);
    w.endObject();
}

void value(W &w, const TextureAsset &t)
{
    w.beginObject();
    w.key("id");
    uuid(w, t.id);
    w.key("image");
    value(w, t.image);
    w.key("name");
    w.string(t.name);
    w.endObject();
}

void value(W &w, const AudioOp &op)
{
    w.beginObject();
    w.key("enabled");
    w.boolean(op.enabled);
    if (op.end) {
        w.key("end");
        number(w, *op.end);
    }
    w.key("id");
    uuid(w, op.id);
    w.key("kind");
    enumeration(w, op.kind);
    w.key("params");
    w.beginObject();
    // QMap and QJsonObject order keys alike; a key the writer finds out of order declines.
    for (auto it = op.params.cbegin(); it != op.params.cend(); ++it) {
        w.key(it.key());
        number(w, it.value());
    }
    w.endObject();
    if (op.start) {
        w.key("start");
        number(w, *op.start);
    }
    w.endObject();
}

void value(W &w, const Soundtrack &s)
{
    w.beginObject();
    w.key("fadeIn");
    number(w, s.fadeIn);
    w.key("fadeOut");
    number(w, s.fadeOut);
    w.key("muted");
    w.boolean(s.muted);
    w.key("name");
    w.string(s.name);
    if (s.ops) {
        w.key("ops");
        list(w, *s.ops);
    }
    w.key("path");
    w.string(s.path);
    if (s.processedDuration) {
        w.key("processedDuration");
        number(w, *s.processedDuration);
    }
    w.key("sourceDuration");
    number(w, s.sourceDuration);
    w.key("start");
    number(w, s.start);
    w.key("volume");
    number(w, s.volume);
    w.endObject();
}

void value(W &w, const LayoutGrid &g)
{
    w.beginObject();
    w.key("baseline");
    number(w, g.baseline);
    w.key("columns");
    w.integer(g.columns);
    w.key("gutter");
    number(w, g.gutter);
    w.key("margin");
    number(w, g.margin);
    w.key("visible");
    w.boolean(g.visible);
    w.endObject();
}

void value(W &w, const QuorlDocument &d)
{
    w.beginObject();
    w.key("activeIndex");
    w.integer(d.activeIndex);
    w.key("artboards");
    list(w, d.artboards);
    w.key("duration");
    number(w, d.duration);
    w.key("fps");
    number(w, d.fps);
    w.key("grid");
    value(w, d.grid);
    w.key("height");
    number(w, d.height);
    optional(w, "soundtrack", d.soundtrack);
    if (d.textureAssets) {
        w.key("textureAssets");
        list(w, *d.textureAssets);
    }
    w.key("version");
    w.integer(d.version);
    w.key("width");
    number(w, d.width);
    w.endObject();
}

}  // namespace

std::optional<QByteArray> writeDirect(const QuorlDocument &doc)
{
    QByteArray out;
    try {
        JsonWriter w(out);
        value(w, doc);
    } catch (const Declined &) {
        return std::nullopt;
    } catch (const std::logic_error &) {
        return std::nullopt;
    }
    return out;
}


}  // namespace quorl::document_file
