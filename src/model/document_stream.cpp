/*
 * Turns a document into JSON text and back by walking its structs directly, without building a
 * tree of JSON values in between. Going out, overloads of value call one another from the document
 * down to single numbers and append through one JsonWriter; coming in, specializations of read
 * pull from a JsonReader and fill the same structs, ticking off each object's known keys in a
 * Seen. Neither half says what is wrong: a value it will not handle throws, and writeDirect or
 * readDirect turns that into an empty optional. An empty optional therefore means "take the tree's
 * way", not that the document is lost.
 */
#include "document_stream.h"

#include "json_reader.h"
#include "json_writer.h"

#include <algorithm>
#include <array>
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

// JSON has no spelling for NaN or infinity, so such a number gives up the whole write: Declined
// unwinds through every open object and array to writeDirect. Doubles are sent through here rather
// than straight to the writer, so that none skips the test.
void number(W &w, double d)
{
    if (!std::isfinite(d))
        throw Declined{};
    w.number(d);
}

// The enumerator's number is its index in the names table, so the table has to keep the order of
// the enum. A number past the end writes an empty string instead of reading beyond the table: with
// 3 names, value 5 fails 5 < 3. A negative one turns into a huge size_t and ends the same way.
template <class E>
void enumeration(W &w, E e)
{
    const auto &names = EnumNames<E>::raw;
    const auto i = static_cast<std::size_t>(e);
    w.string(i < names.size() ? names[i] : std::string_view());
}

// The text form of a UUID is 36 characters, 32 hex digits and 4 hyphens. The buffer has no room
// for a terminating zero, which is why the length is passed along with it.
void uuid(W &w, const QUuid &id)
{
    char text[36];
    uuidText(id, text);
    w.string(std::string_view(text, 36));
}

void value(W &w, double d) { number(w, d); }
// A point is an array, x first, not an object with named keys, so only position tells the two
// numbers apart. The function pair reads them back in the same order.
void value(W &w, const QPointF &p)
{
    w.beginArray();
    number(w, p.x());
    number(w, p.y());
    w.endArray();
}
// Width first, then height, in the same two-element form as a point.
void value(W &w, const QSizeF &s)
{
    w.beginArray();
    number(w, s.width());
    number(w, s.height());
    w.endArray();
}
// The keys go out alphabetically, a, b, g, r, while the RGBA constructor takes r, g, b, a. The
// reader matches them by name, so the two orders need not agree.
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

// Serves numbers, points, sizes and colours alike: the calls to value pick the overload for T.
// Those overloads must be declared above this template, because double and the Qt types do not
// belong to this namespace and argument lookup alone would not find them here. Keyframes are
// written in list order, with no sorting by time, and a value that is not animated still gets an
// empty array, since the reader requires the key.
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
    // No PNG data means there is nothing to write for this image, and an empty string in its place
    // would make a file that looks whole but has lost a picture. The whole document is declined
    // instead.
    const QByteArray png = Bitmap::pngData(image.image());
    if (png.isEmpty())
        throw Declined{};
    // Base64 turns each 3 bytes into 4 characters and pads the last group, so 10 bytes become 16
    // characters; the reader's test for a multiple of 4 relies on that padding. The text stays in
    // a local because the view passed on the next line points into it.
    const QByteArray text = png.toBase64();
    w.string(std::string_view(text.constData(), size_t(text.size())));
}

// The end is written before the start only because the keys are sorted; the reader takes them in
// either order.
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

// Each of the 8 keys is written whatever the mode, because the reader refuses a material that
// lacks one of them.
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

// Writes the items in list order, and an empty list as an empty array rather than leaving the key
// out. For layers this is half of a recursion: a layer writes its children through here, so the
// call stack grows with the depth of the groups.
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

// All 20 keys are written whatever the shape's type, so a rectangle also carries its points and
// inner ratio; the reader requires the full set. Sorting is by character code with a prefix first,
// which gives fill, fill2, fillType, as the digit 2 comes before a capital T. A new key has to be
// placed by the same rule.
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
    // The reader applies the same test to this string, so text that fails here would make a file
    // that does not read back. Testing before the object is begun also saves writing the rest of
    // it for nothing.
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

// The image is the only key, yet it is wrapped in an object, as the reader expects one here and
// not a bare string.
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

// An unset value leaves out the key altogether instead of writing null, though the reader accepts
// both. The call itself has to stand at the key's sorted place among its neighbours, since nothing
// here reorders them.
template <class T>
void optional(W &w, const char *key, const std::optional<T> &v)
{
    if (v) {
        w.key(key);
        value(w, *v);
    }
}

// The keys run alphabetically across required and optional ones together, so the optional calls
// are scattered among the others and cannot be gathered at the end. Close neighbours to watch are
// mask before material, transform before transitionIn, and video before visible. Children go back
// through list into this same function.
void value(W &w, const Layer &layer)
{
    const LayerData &l = layer.data();
    w.beginObject();
    w.key("blendMode");
    enumeration(w, l.blendMode);
    w.key("children");
    list(w, l.children);
    // This flag does not go through optional, because value has no overload for bool: a bool
    // converts to double, and the flag could end up written as a number.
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
    // The mask is an enum, which needs enumeration rather than value, so it is also spelled out by
    // hand.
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

// Only span may be missing. An artboard without layers still writes an empty array, which the
// reader needs, as layers is one of its required keys.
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

// The optional end and start stand on either side of the required keys, because enabled sorts
// before end, and params before start.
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
    // The parameter names come from the data and not from a fixed list, so this is the one object
    // here whose keys are not known in advance.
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

// Here ops and processedDuration are left out when unset. The reader treats the two gaps
// differently: without ops it keeps what a new soundtrack holds, without processedDuration it has
// none.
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
    // A list that is set but empty is still written as an empty array, so that "no operations"
    // stays distinct from "never set", which the reader would fill with its default.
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

// The outermost object. It always uses the artboards form; the top-level background and layers
// that the reader also knows are never written. The artboards are written in list order, which
// activeIndex depends on, being a position in that list.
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

// Gives the complete text or nothing. The output is built in a local, so when a value is declined
// halfway the unfinished text is dropped with it and the caller never sees a fragment.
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


// ---- reading --------------------------------------------------------------------------------

namespace {

using R = JsonReader;

// Which of an object's known keys were read: each at most once (Qt would keep only one of
// two, so a file that gives a key twice is left to it), the required ones all.
class Seen {
public:
    // Call this before the key's value is read, so that a second copy is refused before it can
    // overwrite the first. The bit must lie between 0 and 63, the width of the mask, and each key
    // of an object needs a bit of its own: two keys sharing one would make a good file look as if
    // it repeated a key.
    void mark(int bit)
    {
        const quint64 b = quint64(1) << bit;
        if (bits_ & b)
            R::refuse();
        bits_ |= b;
    }
    // Every one of the first `count` keys.
    void requireFirst(int count) const
    {
        // For count 12 this is 4096 - 1 = 4095, the bits 0 to 11. Bits above that are not looked
        // at, so required keys must take the lowest numbers and optional ones the numbers after
        // them. The count has to stay below 64 for the shift to be defined.
        const quint64 all = (quint64(1) << count) - 1;
        if ((bits_ & all) != all)
            R::refuse();
    }

private:
    quint64 bits_ = 0;
};

// The reverse of the writer's lookup: the position of the matching name becomes the enumerator.
// The match is exact, including case, and an unknown name refuses the whole text instead of
// falling back to some default.
template <class E>
E enumeration(R &r)
{
    const std::string_view text = r.ascii();
    const auto &names = EnumNames<E>::raw;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return static_cast<E>(i);
    // No return follows, since refuse throws; readDirect catches it.
    R::refuse();
}

// Text that does not parse as a UUID refuses the file; no fresh id is made up for it.
QUuid uuid(R &r)
{
    if (const std::optional<QUuid> id = parseUuid(r.ascii()))
        return *id;
    R::refuse();
}

// Declared without a general body, so a type that has no specialization fails the build rather
// than being read in some default way. A specialization must appear before the first code that
// makes use of it, which is why the simple types come first and the document last.
template <class T>
T read(R &r);

template <>
double read<double>(R &r)
{
    return r.number();
}

// Accepts exactly two numbers. With [1] the second turn of the loop finds no element, and with [1,
// 2, 3] the check after the loop finds one too many; both are refused.
std::array<double, 2> pair(R &r)
{
    std::array<double, 2> v;
    r.beginArray();
    for (double &x : v) {
        if (!r.nextElement())
            R::refuse();
        x = r.number();
    }
    if (r.nextElement())
        R::refuse();
    return v;
}

template <>
QPointF read<QPointF>(R &r)
{
    const auto v = pair(r);
    return {v[0], v[1]};
}

template <>
QSizeF read<QSizeF>(R &r)
{
    const auto v = pair(r);
    return {v[0], v[1]};
}

template <>
RGBA read<RGBA>(R &r)
{
    // Left uninitialized on purpose of need only: each slot is filled when its key turns up, and
    // requireFirst(4) makes sure that all four were filled before any is used.
    double c[4];
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        // The slot number serves both as the index into c and as the bit in seen, in the order the
        // RGBA constructor takes its arguments.
        const int i = k == "r" ? 0 : k == "g" ? 1 : k == "b" ? 2 : k == "a" ? 3 : -1;
        if (i < 0) {
            // The value of an unknown key still has to be stepped over, or the next call to
            // nextKey would start in the middle of it. The other object readers skip unknown keys
            // for the same reason.
            r.skip();
            continue;
        }
        seen.mark(i);
        c[i] = r.number();
    }
    seen.requireFirst(4);
    return RGBA(c[0], c[1], c[2], c[3]);
}

// Keeps the order of the file and gives an empty list for an empty array. An item that cannot be
// read throws, so a shortened list is never returned.
template <class T>
QList<T> list(R &r)
{
    QList<T> out;
    r.beginArray();
    while (r.nextElement())
        out.append(read<T>(r));
    return out;
}

// Absent or null reads as nothing.
template <class T>
std::optional<T> optional(R &r)
{
    // A null counts as nothing, but a value of the wrong kind does not: it goes on to read and is
    // refused there.
    if (r.null())
        return std::nullopt;
    return read<T>(r);
}

// Time, value and easing may come in any order, but all three must be there. A keyframe without an
// easing is refused, not given a default one.
template <class T>
Keyframe<T> keyframe(R &r)
{
    Keyframe<T> f;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "time") {
            seen.mark(0);
            f.time = r.number();
        } else if (k == "value") {
            seen.mark(1);
            f.value = read<T>(r);
        } else if (k == "easing") {
            seen.mark(2);
            f.easing = enumeration<Easing>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(3);
    return f;
}

// Base and keyframes are gathered in locals because either may come first in the text, while the
// result is constructed from its base. Keyframes stay in file order, neither sorted nor checked
// for equal times.
template <class T>
Animatable<T> animatable(R &r)
{
    T base{};
    QList<Keyframe<T>> keyframes;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "base") {
            seen.mark(0);
            base = read<T>(r);
        } else if (k == "keyframes") {
            seen.mark(1);
            r.beginArray();
            while (r.nextElement())
                keyframes.append(keyframe<T>(r));
        } else {
            r.skip();
        }
    }
    seen.requireFirst(2);
    Animatable<T> a(base);
    a.keyframes = std::move(keyframes);
    return a;
}

// A function template cannot be partly specialized for every Animatable<T>, so each of the four
// kinds gets a short specialization that forwards to the shared animatable.
template <>
AnimatableDouble read<AnimatableDouble>(R &r) { return animatable<double>(r); }
template <>
AnimatablePoint read<AnimatablePoint>(R &r) { return animatable<QPointF>(r); }
template <>
AnimatableSize read<AnimatableSize>(R &r) { return animatable<QSizeF>(r); }
template <>
AnimatableColor read<AnimatableColor>(R &r) { return animatable<RGBA>(r); }

template <>
PixelImage read<PixelImage>(R &r)
{
    // As JsonCodec<PixelImage>::decode, which says what failed.
    const std::string_view text = r.ascii();
    // Padded base64 comes in groups of four, so 8 characters pass and 10 are refused before any
    // decoding.
    if (text.size() % 4 != 0)
        R::refuse();
    // The raw-data wrapper lets Qt read the characters where they are, without a copy, so the text
    // must stay in place until the call returns. The abort option matters: without it Qt skips
    // over invalid characters and would return damaged bytes as if they were good.
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        R::refuse();
    // The budget is not a parameter: it is whichever one the caller has in force, and a null
    // pointer means that pixels are not counted.
    PixelBudget *budget = PixelBudget::current();
    const QSize claimed = budget ? Bitmap::claimedSize(result.decoded) : QSize();
    // The size claimed by the header is charged before the pixels are decoded, so an image over
    // the budget is refused before the time and memory are spent on it.
    if (budget && claimed.isValid() && !budget->take(claimed))
        R::refuse();
    const auto image = Bitmap::decode(result.decoded);
    if (!image)
        R::refuse();
    // Covers images whose header gave no usable size, which can only be charged once decoded. The
    // two conditions exclude each other, so with a budget in force an image is charged once, never
    // twice.
    if (budget && !claimed.isValid() && !budget->take(image->size()))
        R::refuse();
    return PixelImage(*image);
}

template <>
TimeSpan read<TimeSpan>(R &r)
{
    TimeSpan s;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "start") {
            seen.mark(0);
            s.start = r.number();
        } else if (k == "end") {
            seen.mark(1);
            s.end = r.number();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(2);
    return s;
}

template <>
Transition read<Transition>(R &r)
{
    Transition t;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "kind") {
            seen.mark(0);
            t.kind = enumeration<TransitionKind>(r);
        } else if (k == "duration") {
            seen.mark(1);
            t.duration = r.number();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(2);
    return t;
}

template <>
Effect read<Effect>(R &r)
{
    Effect e;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "id") {
            seen.mark(0);
            e.id = uuid(r);
        } else if (k == "kind") {
            seen.mark(1);
            e.kind = enumeration<EffectKind>(r);
        } else if (k == "enabled") {
            seen.mark(2);
            e.enabled = r.boolean();
        } else if (k == "amount") {
            seen.mark(3);
            e.amount = read<AnimatableDouble>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(4);
    return e;
}

// The bits follow the order of the branches, not the sorted order of the file; only their being
// distinct and running from 0 to 7 matters to requireFirst(8).
template <>
Material read<Material>(R &r)
{
    Material m;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "texture") {
            seen.mark(0);
            m.texture = r.string();
        } else if (k == "mode") {
            seen.mark(1);
            m.mode = enumeration<MaterialMode>(r);
        } else if (k == "amount") {
            seen.mark(2);
            m.amount = read<AnimatableDouble>(r);
        } else if (k == "scale") {
            seen.mark(3);
            m.scale = r.number();
        } else if (k == "threshold") {
            seen.mark(4);
            m.threshold = r.number();
        } else if (k == "softness") {
            seen.mark(5);
            m.softness = r.number();
        } else if (k == "invert") {
            seen.mark(6);
            m.invert = r.boolean();
        } else if (k == "seed") {
            seen.mark(7);
            m.seed = r.integer();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(8);
    return m;
}

template <>
TextureAsset read<TextureAsset>(R &r)
{
    TextureAsset t;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "id") {
            seen.mark(0);
            t.id = uuid(r);
        } else if (k == "name") {
            seen.mark(1);
            t.name = r.string();
        } else if (k == "image") {
            seen.mark(2);
            t.image = read<PixelImage>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(3);
    return t;
}

template <>
PathNode read<PathNode>(R &r)
{
    PathNode n;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "point") {
            seen.mark(0);
            n.point = read<QPointF>(r);
        } else if (k == "inHandle") {
            seen.mark(1);
            n.inHandle = read<QPointF>(r);
        } else if (k == "outHandle") {
            seen.mark(2);
            n.outHandle = read<QPointF>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(3);
    return n;
}

template <>
Subpath read<Subpath>(R &r)
{
    Subpath s;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "nodes") {
            seen.mark(0);
            s.nodes = list<PathNode>(r);
        } else if (k == "closed") {
            seen.mark(1);
            s.closed = r.boolean();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(2);
    return s;
}

// All 20 keys are required whatever the type, matching what the writer puts out. A further key
// that existing files lack would need bit 20 or above with the count left at 20; raising the count
// to 21 would make this reader refuse each of those files.
template <>
ShapeContent read<ShapeContent>(R &r)
{
    ShapeContent s;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "type") {
            seen.mark(0);
            s.type = enumeration<ShapeType>(r);
        } else if (k == "size") {
            seen.mark(1);
            s.size = read<AnimatableSize>(r);
        } else if (k == "cornerRadius") {
            seen.mark(2);
            s.cornerRadius = read<AnimatableDouble>(r);
        } else if (k == "points") {
            seen.mark(3);
            // Files from elsewhere may hold any count; the document keeps only what can be drawn.
            s.points = ShapeContent::clampPoints(r.integer());
        } else if (k == "innerRatio") {
            seen.mark(4);
            s.innerRatio = read<AnimatableDouble>(r);
        } else if (k == "subpaths") {
            seen.mark(5);
            s.subpaths = list<Subpath>(r);
        } else if (k == "evenOdd") {
            seen.mark(6);
            s.evenOdd = r.boolean();
        } else if (k == "fillType") {
            seen.mark(7);
            s.fillType = enumeration<PaintType>(r);
        } else if (k == "fill") {
            seen.mark(8);
            s.fill = read<AnimatableColor>(r);
        } else if (k == "fill2") {
            seen.mark(9);
            s.fill2 = read<AnimatableColor>(r);
        } else if (k == "gradientAngle") {
            seen.mark(10);
            s.gradientAngle = read<AnimatableDouble>(r);
        } else if (k == "strokeEnabled") {
            seen.mark(11);
            s.strokeEnabled = r.boolean();
        } else if (k == "stroke") {
            seen.mark(12);
            s.stroke = read<AnimatableColor>(r);
        } else if (k == "strokeWidth") {
            seen.mark(13);
            s.strokeWidth = read<AnimatableDouble>(r);
        } else if (k == "dash") {
            seen.mark(14);
            s.dash = r.number();
        } else if (k == "gap") {
            seen.mark(15);
            s.gap = r.number();
        } else if (k == "cap") {
            seen.mark(16);
            s.cap = enumeration<LineCap>(r);
        } else if (k == "join") {
            seen.mark(17);
            s.join = enumeration<LineJoin>(r);
        } else if (k == "trimStart") {
            seen.mark(18);
            s.trimStart = read<AnimatableDouble>(r);
        } else if (k == "trimEnd") {
            seen.mark(19);
            s.trimEnd = read<AnimatableDouble>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(20);
    return s;
}

template <>
TextContent read<TextContent>(R &r)
{
    TextContent t;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "string") {
            seen.mark(0);
            t.string = r.string();
            // Tested as soon as the string is known, so that overlong text is refused without
            // reading the rest of the object. It is the same test the writer makes.
            if (!textFitsLayer(t.string))
                R::refuse();
        } else if (k == "fontName") {
            seen.mark(1);
            t.fontName = r.string();
        } else if (k == "fontSize") {
            seen.mark(2);
            t.fontSize = read<AnimatableDouble>(r);
        } else if (k == "color") {
            seen.mark(3);
            t.color = read<AnimatableColor>(r);
        } else if (k == "tracking") {
            seen.mark(4);
            t.tracking = read<AnimatableDouble>(r);
        } else if (k == "lineHeight") {
            seen.mark(5);
            t.lineHeight = r.number();
        } else if (k == "alignment") {
            seen.mark(6);
            t.alignment = enumeration<TextAlign>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(7);
    return t;
}

template <>
RasterContent read<RasterContent>(R &r)
{
    RasterContent c;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "image") {
            seen.mark(0);
            c.image = read<PixelImage>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(1);
    return c;
}

template <>
VideoContent read<VideoContent>(R &r)
{
    VideoContent c;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "path") {
            seen.mark(0);
            c.path = r.string();
        } else if (k == "naturalSize") {
            seen.mark(1);
            c.naturalSize = read<QSizeF>(r);
        } else if (k == "sourceDuration") {
            seen.mark(2);
            c.sourceDuration = r.number();
        } else if (k == "sourceStart") {
            seen.mark(3);
            c.sourceStart = r.number();
        } else if (k == "speed") {
            seen.mark(4);
            c.speed = r.number();
        } else if (k == "hasAudio") {
            seen.mark(5);
            c.hasAudio = r.boolean();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(6);
    return c;
}

template <>
Transform2D read<Transform2D>(R &r)
{
    Transform2D t;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "position") {
            seen.mark(0);
            t.position = read<AnimatablePoint>(r);
        } else if (k == "scale") {
            seen.mark(1);
            t.scale = read<AnimatableSize>(r);
        } else if (k == "rotation") {
            seen.mark(2);
            t.rotation = read<AnimatableDouble>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(3);
    return t;
}

// Reads one layer and, through its children, the whole tree below it: list<Layer> calls back into
// this function, one level of the call stack for each level of groups. Which content a layer has
// is not checked against its kind; a text key is read whatever the kind says.
template <>
Layer read<Layer>(R &r)
{
    Layer layer;
    LayerData &l = *layer.operator->();
    // Whatever the file leaves out of these is absent, whatever a new layer holds.
    l.mask.reset();
    // The writer leaves out unset values, so without these resets a default held by a new layer
    // would appear in a layer that was saved without it.
    l.container.reset();
    l.shape.reset();
    l.text.reset();
    l.raster.reset();
    l.video.reset();
    l.transitionIn.reset();
    l.transitionOut.reset();
    l.material.reset();
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        // Sorting the keys by length first means a key is compared only with names as long as
        // itself. A new key must go under its exact length, as transitionIn under 12 and
        // transitionOut under 13; in the wrong case it would never match and its value would be
        // skipped without a word.
        switch (k.size()) {
        case 2:
            if (k == "id") {
                seen.mark(0);
                l.id = uuid(r);
                // Here continue goes on to the next key of the while loop, while break only leaves
                // the switch and reaches the skip below it. A branch that read its value and then
                // broke out would skip the following piece of text as well.
                continue;
            }
            break;
        case 4:
            if (k == "name") {
                seen.mark(1);
                l.name = r.string();
                continue;
            }
            if (k == "kind") {
                seen.mark(2);
                l.kind = enumeration<LayerKind>(r);
                continue;
            }
            if (k == "mask") {
                seen.mark(12);
                // Spelled out because optional works through read<T>, and enums are read by
                // enumeration instead. A null is the same as leaving the key out.
                l.mask = r.null() ? std::nullopt : std::optional(enumeration<MaskMode>(r));
                continue;
            }
            if (k == "text") {
                seen.mark(16);
                l.text = optional<TextContent>(r);
                continue;
            }
            break;
        case 5:
            if (k == "shape") {
                seen.mark(15);
                l.shape = optional<ShapeContent>(r);
                continue;
            }
            if (k == "video") {
                seen.mark(18);
                l.video = optional<VideoContent>(r);
                continue;
            }
            break;
        case 6:
            if (k == "locked") {
                seen.mark(4);
                l.locked = r.boolean();
                continue;
            }
            if (k == "inTime") {
                seen.mark(7);
                l.inTime = r.number();
                continue;
            }
            if (k == "raster") {
                seen.mark(17);
                l.raster = optional<RasterContent>(r);
                continue;
            }
            break;
        case 7:
            if (k == "visible") {
                seen.mark(3);
                l.visible = r.boolean();
                continue;
            }
            if (k == "opacity") {
                seen.mark(6);
                l.opacity = read<AnimatableDouble>(r);
                continue;
            }
            if (k == "outTime") {
                seen.mark(8);
                l.outTime = r.number();
                continue;
            }
            if (k == "effects") {
                seen.mark(9);
                l.effects = list<Effect>(r);
                continue;
            }
            break;
        case 8:
            if (k == "children") {
                seen.mark(10);
                // The recursion into nested groups. The finished child list replaces whatever the
                // new layer held.
                l.children = list<Layer>(r);
                continue;
            }
            if (k == "material") {
                seen.mark(19);
                l.material = optional<Material>(r);
                continue;
            }
            break;
        case 9:
            if (k == "transform") {
                seen.mark(5);
                l.transform = read<Transform2D>(r);
                continue;
            }
            if (k == "blendMode") {
                seen.mark(11);
                l.blendMode = enumeration<BlendMode>(r);
                continue;
            }
            if (k == "container") {
                seen.mark(13);
                // There is no read<bool> for optional to call, hence the null test by hand.
                l.container = r.null() ? std::nullopt : std::optional(r.boolean());
                continue;
            }
            break;
        case 12:
            if (k == "transitionIn") {
                seen.mark(14);
                l.transitionIn = optional<Transition>(r);
                continue;
            }
            break;
        case 13:
            if (k == "transitionOut") {
                seen.mark(20);
                l.transitionOut = optional<Transition>(r);
                continue;
            }
            break;
        default:
            break;
        }
        // Reached by unknown keys, whether their length has no case or no name of that length
        // matched.
        r.skip();
    }
    seen.requireFirst(12);  // the keys without which no layer reads, bits 0 to 11
    return layer;
}

template <>
Artboard read<Artboard>(R &r)
{
    Artboard a;
    // Bit 4, the span, lies outside requireFirst(4), so a file may omit it; clearing it first
    // makes sure that an omitted span reads as none.
    a.span.reset();
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "id") {
            seen.mark(0);
            a.id = uuid(r);
        } else if (k == "name") {
            seen.mark(1);
            a.name = r.string();
        } else if (k == "background") {
            seen.mark(2);
            a.background = read<RGBA>(r);
        } else if (k == "layers") {
            seen.mark(3);
            a.layers = list<Layer>(r);
        } else if (k == "span") {
            seen.mark(4);
            a.span = optional<TimeSpan>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(4);
    return a;
}

template <>
AudioOp read<AudioOp>(R &r)
{
    AudioOp op;
    // Start and end are optional in the file, so they are cleared for the case that it omits them.
    // The params must be cleared for another reason: the loop below only adds entries, and any
    // default ones would remain among those from the file.
    op.start.reset();
    op.end.reset();
    op.params.clear();
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "id") {
            seen.mark(0);
            op.id = uuid(r);
        } else if (k == "kind") {
            seen.mark(1);
            op.kind = enumeration<AudioOpKind>(r);
        } else if (k == "enabled") {
            seen.mark(2);
            op.enabled = r.boolean();
        } else if (k == "params") {
            seen.mark(3);
            // These names are open-ended, so they cannot have bits in seen. The map itself shows a
            // repeated name, and it has to be asked before the insert, because QMap::insert would
            // replace the earlier value silently.
            std::string_view name;
            r.beginObject();
            while (r.nextKey(name)) {
                const QString key = QString::fromLatin1(name.data(), qsizetype(name.size()));
                if (op.params.contains(key))
                    R::refuse();
                op.params.insert(key, r.number());
            }
        } else if (k == "start") {
            seen.mark(4);
            op.start = optional<double>(r);
        } else if (k == "end") {
            seen.mark(5);
            op.end = optional<double>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(4);
    return op;
}

template <>
Soundtrack read<Soundtrack>(R &r)
{
    Soundtrack s;
    // Cleared so that a missing key reads as none. The ops are deliberately not cleared here, as a
    // file without them keeps the default.
    s.processedDuration.reset();
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "path") {
            seen.mark(0);
            s.path = r.string();
        } else if (k == "name") {
            seen.mark(1);
            s.name = r.string();
        } else if (k == "sourceDuration") {
            seen.mark(2);
            s.sourceDuration = r.number();
        } else if (k == "start") {
            seen.mark(3);
            s.start = r.number();
        } else if (k == "volume") {
            seen.mark(4);
            s.volume = r.number();
        } else if (k == "fadeIn") {
            seen.mark(5);
            s.fadeIn = r.number();
        } else if (k == "fadeOut") {
            seen.mark(6);
            s.fadeOut = r.number();
        } else if (k == "muted") {
            seen.mark(7);
            s.muted = r.boolean();
        } else if (k == "ops") {
            // The key is marked even when its value is null, so a null followed by a real list
            // still counts as a repeated key and is refused.
            seen.mark(8);
            // Absent or null leaves the soundtrack's own default.
            if (!r.null())
                s.ops = list<AudioOp>(r);
        } else if (k == "processedDuration") {
            seen.mark(9);
            s.processedDuration = optional<double>(r);
        } else {
            r.skip();
        }
    }
    seen.requireFirst(8);
    return s;
}

// All five keys are required once a grid is present; a document may leave out the grid as a whole,
// which document handles.
template <>
LayoutGrid read<LayoutGrid>(R &r)
{
    LayoutGrid g;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "visible") {
            seen.mark(0);
            g.visible = r.boolean();
        } else if (k == "columns") {
            seen.mark(1);
            g.columns = r.integer();
        } else if (k == "gutter") {
            seen.mark(2);
            g.gutter = r.number();
        } else if (k == "margin") {
            seen.mark(3);
            g.margin = r.number();
        } else if (k == "baseline") {
            seen.mark(4);
            g.baseline = r.number();
        } else {
            r.skip();
        }
    }
    seen.requireFirst(5);
    return g;
}

// This and the two specializations after it only forward to list. They exist because optional
// calls read<T>, and the document needs optional lists of these types.
template <>
QList<TextureAsset> read<QList<TextureAsset>>(R &r)
{
    return list<TextureAsset>(r);
}

template <>
QList<Artboard> read<QList<Artboard>>(R &r)
{
    return list<Artboard>(r);
}

template <>
QList<Layer> read<QList<Layer>>(R &r)
{
    return list<Layer>(r);
}

// Works in two steps. The loop reads what can be understood at once and only remembers where
// activeIndex, background and layers begin, because their meaning depends on whether there are
// artboards, and that key may come later in the text. After the loop the remembered places are
// read, or ignored, according to what was found.
QuorlDocument document(R &r)
{
    QuorlDocument d;
    d.version = QuorlDocument::currentVersion;  // whatever the file says
    std::optional<QList<Artboard>> artboards;
    // Read only once the artboards are known: which of them counts depends on those.
    const char *activeIndex = nullptr;
    // These point into the bytes being read and own nothing, so they hold only while the caller
    // keeps those bytes alive, as readDirect does for the length of the call.
    const char *background = nullptr;
    const char *layers = nullptr;
    Seen seen;
    std::string_view k;
    r.beginObject();
    while (r.nextKey(k)) {
        if (k == "width") {
            seen.mark(0);
            d.width = r.number();
        } else if (k == "height") {
            seen.mark(1);
            d.height = r.number();
        } else if (k == "fps") {
            seen.mark(2);
            // The rate is brought into range here, so a file with an extreme one still opens, with
            // the value adjusted.
            d.fps = clampFps(r.number());
        } else if (k == "duration") {
            seen.mark(3);
            d.duration = r.number();
        } else if (k == "grid") {
            seen.mark(4);
            // A null grid, like a missing one, leaves the grid that a new document has.
            if (auto grid = optional<LayoutGrid>(r))
                d.grid = *grid;
        } else if (k == "textureAssets") {
            seen.mark(5);
            d.textureAssets = optional<QList<TextureAsset>>(r);
        } else if (k == "soundtrack") {
            seen.mark(6);
            d.soundtrack = optional<Soundtrack>(r);
        } else if (k == "artboards") {
            seen.mark(7);
            artboards = optional<QList<Artboard>>(r);
        } else if (k == "activeIndex" || k == "background" || k == "layers") {
            // The three postponed keys are marked like the others, so repeating one is refused
            // even when its value turns out not to matter. The position is taken before the skip,
            // while the reader still stands at the value.
            seen.mark(k == "activeIndex" ? 8 : k == "background" ? 9 : 10);
            (k == "activeIndex" ? activeIndex : k == "background" ? background : layers) = r.here();
            r.skip();
        } else {
            r.skip();
        }
    }
    // Only width, height, fps and duration are required. Artboards are not among them, because the
    // older form does not have them.
    seen.requireFirst(4);
    r.finish();

    // Starts a second reader over the same bytes at a remembered value. It is not asked to finish,
    // since the rest of the document follows that value. The end is still the end of the whole
    // text.
    const auto later = [&](const char *at) { return R(at, r.end(), 1); };
    // Missing, null and empty artboards all lead to the older form below. When there are
    // artboards, a top-level background or layers is never read beyond the skip, so images in
    // those layers are neither decoded nor charged to the budget.
    if (artboards && !artboards->isEmpty()) {
        // Counted before the list is moved into the document, after which artboards can no longer
        // be relied on for its size.
        const qint64 count = artboards->size();
        qint64 index = 0;
        if (activeIndex) {
            R value = later(activeIndex);
            index = value.null() ? 0 : value.integer();
        }
        d.artboards = std::move(*artboards);
        // The count is at least 1 here, so the bounds are in order, as std::clamp requires. With 3
        // artboards an index of 7 becomes 2 and one of -4 becomes 0; a missing or null index stays
        // 0.
        d.activeIndex = std::clamp<qint64>(index, 0, count - 1);
    } else {
        // The older single-artboard form.
        Artboard only;
        // The older form gave its artboard no name, span or id of its own, so the name is set
        // here. The background is opaque white unless the file holds one, and missing or null
        // layers leave the artboard as a new one is.
        only.name = QStringLiteral("Artboard 1");
        only.background = RGBA(1, 1, 1, 1);
        if (background) {
            R value = later(background);
            if (auto c = optional<RGBA>(value))
                only.background = *c;
        }
        if (layers) {
            R value = later(layers);
            if (auto l = optional<QList<Layer>>(value))
                only.layers = std::move(*l);
        }
        // Together with the branch above, this ensures that a document returned from here has at
        // least one artboard and an activeIndex that points at one.
        d.artboards = {only};
        d.activeIndex = 0;
    }
    return d;
}

}  // namespace

// Gives a complete document or nothing, with no hint of the reason. Only a refusal is turned into
// an empty optional; other exceptions pass through. Each call starts afresh from the bytes and
// keeps nothing between calls, so the same bytes may be read twice, as readDocument does to
// measure images first.
std::optional<QuorlDocument> readDirect(const QByteArray &bytes)
{
    try {
        R r(bytes.constData(), bytes.constData() + bytes.size());
        return document(r);
    } catch (const R::Refused &) {
        return std::nullopt;
    }
}

}  // namespace quorl::document_file
