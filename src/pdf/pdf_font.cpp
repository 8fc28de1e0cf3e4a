// PDF fonts: codes, widths, text and glyphs of simple, composite and Type 3 fonts, and the
// FreeType faces that hold embedded and installed font programs.

#include "pdf_font.h"

#include <QFile>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace quorl {

// ---- faces -------------------------------------------------------------------------------------

struct PDFFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    QByteArray data;  // FreeType reads an in-memory program in place
    // The first Unicode map and the first symbol map the program lists, or null; indexIn() takes
    // null as a map without glyphs.
    FT_CharMap unicode = nullptr;
    FT_CharMap symbol = nullptr;
    QList<FT_CharMap> builtin;
    QHash<quint16, QPainterPath> outlines;
    QHash<quint16, PDFFace::Shape> shapes;

    // Selecting a map changes the face itself, so each lookup selects its own first and relies on
    // nothing left by the last. 0 stands for "no glyph", also for an index too wide for 16 bits.
    quint16 indexIn(FT_CharMap map, quint32 c) const
    {
        if (!map || FT_Set_Charmap(face, map) != 0)
            return 0;
        const FT_UInt g = FT_Get_Char_Index(face, c);
        return g < 65536 ? quint16(g) : 0;
    }
};

// Cleans up after a failed open() as well, which leaves null whatever it did not get. The face
// goes before the library that made it.
PDFFace::~PDFFace()
{
    if (!d)
        return;
    if (d->face)
        FT_Done_Face(d->face);
    if (d->library)
        FT_Done_FreeType(d->library);
}

// Opens `file` when it has a name, else `data`; `index` picks a face within a file, while data in
// memory opens its first. On failure the caller just drops the object, and the destructor releases
// what was opened.
bool PDFFace::open(const QByteArray &data, const QString &file, int index)
{
    d = std::make_unique<Impl>();
    // A library of its own: faces of different pages may be used on different threads.
    if (FT_Init_FreeType(&d->library) != 0) {
        d->library = nullptr;
        return false;
    }
    FT_Error error = 0;
    if (!file.isEmpty()) {
        error = FT_New_Face(d->library, QFile::encodeName(file).constData(), FT_Long(index), &d->face);
    } else {
        // This copy shares the caller's buffer and keeps it alive for as long as the face reads
        // from it, so it must be set before the pointer is taken and not be changed later.
        d->data = data;
        error = FT_New_Memory_Face(d->library, reinterpret_cast<const FT_Byte *>(d->data.constData()),
                                   FT_Long(d->data.size()), 0, &d->face);
    }
    if (error != 0 || !d->face) {
        d->face = nullptr;
        return false;
    }
    // Bitmap fonts have no outlines to draw, and units_per_EM is a divisor in advance() and
    // outline(), so a zero is turned away here.
    if (!FT_IS_SCALABLE(d->face) || d->face->units_per_EM == 0)
        return false;
    for (int i = 0; i < d->face->num_charmaps; ++i) {
        FT_CharMap map = d->face->charmaps[i];
        switch (map->encoding) {
        case FT_ENCODING_UNICODE:
            if (!d->unicode)
                d->unicode = map;
            break;
        case FT_ENCODING_MS_SYMBOL:
            if (!d->symbol)
                d->symbol = map;
            break;
        case FT_ENCODING_ADOBE_CUSTOM:
        case FT_ENCODING_ADOBE_STANDARD:
        case FT_ENCODING_ADOBE_EXPERT:
        case FT_ENCODING_APPLE_ROMAN:
            // These maps are kept in the program's order, and glyphForBuiltinCode() takes the
            // first that knows a code.
            d->builtin.append(map);
            break;
        default:
            break;
        }
    }
    return true;
}

std::shared_ptr<PDFFace> PDFFace::fromData(const QByteArray &data)
{
    if (data.isEmpty())
        return nullptr;
    std::shared_ptr<PDFFace> face(new PDFFace);
    if (!face->open(data, QString(), 0))
        return nullptr;
    return face;
}

std::shared_ptr<PDFFace> PDFFace::fromFile(const QString &file, int index)
{
    if (file.isEmpty())
        return nullptr;
    std::shared_ptr<PDFFace> face(new PDFFace);
    if (!face->open(QByteArray(), file, index))
        return nullptr;
    return face;
}

int PDFFace::glyphCount() const { return int(d->face->num_glyphs); }

QString PDFFace::postScriptName() const
{
    const char *name = FT_Get_Postscript_Name(d->face);
    return name ? QString::fromLatin1(name) : QString();
}

// Answers 0 both when the program has no glyph names and when this name is not among them, so
// callers can go on to their next way of finding a glyph.
quint16 PDFFace::glyphForName(const QString &name) const
{
    if (name.isEmpty() || !FT_HAS_GLYPH_NAMES(d->face))
        return 0;
    QByteArray latin = name.toLatin1();
    const FT_UInt g = FT_Get_Name_Index(d->face, latin.data());
    return g < 65536 && FT_Long(g) < d->face->num_glyphs ? quint16(g) : 0;
}

// The symbol map is asked only when the Unicode map has nothing. Symbol programs often put their
// codes at 0xF000 and up, which is why lookupGlyph() also asks for 0xF000 + code.
quint16 PDFFace::glyphForCharacter(char32_t c) const
{
    if (const quint16 g = d->indexIn(d->unicode, c))
        return g;
    return d->indexIn(d->symbol, c);
}

quint16 PDFFace::glyphForBuiltinCode(quint32 code) const
{
    if (code > 255)
        return 0;
    for (FT_CharMap map : d->builtin)
        if (const quint16 g = d->indexIn(map, code))
            return g;
    return 0;
}

// In parts of the em: unscaled loading gives font units, so 1024 in a font of 2048 units is 0.5.
// PDFFont::width() multiplies by 1000 to match the widths in the file.
std::optional<double> PDFFace::advance(quint16 glyph) const
{
    FT_Fixed a = 0;
    if (FT_Get_Advance(d->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &a) != 0)
        return std::nullopt;
    const double em = double(a) / double(d->face->units_per_EM);
    if (!std::isfinite(em))
        return std::nullopt;
    return em;
}

namespace {

// What the callbacks below build on; FreeType hands it to them as the `user` pointer. They return
// 0 to go on, as any other value would stop the decomposition.
struct OutlineSink {
    QPainterPath path;
    double scale = 1;
    QPointF at(const FT_Vector *v) const { return QPointF(double(v->x) * scale, double(v->y) * scale); }
};

int moveTo(const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    // Contours of a glyph are closed; a stroked outline must show the closing edge too.
    if (s->path.elementCount() > 0)
        s->path.closeSubpath();
    s->path.moveTo(s->at(to));
    return 0;
}

int lineTo(const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    s->path.lineTo(s->at(to));
    return 0;
}

int conicTo(const FT_Vector *control, const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    s->path.quadTo(s->at(control), s->at(to));
    return 0;
}

int cubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    s->path.cubicTo(s->at(c1), s->at(c2), s->at(to));
    return 0;
}

}  // namespace

// The path is in em units, so that one outline serves any font size. A glyph that fails to load,
// or is not an outline, is remembered as an empty path and not tried again.
const QPainterPath &PDFFace::outline(quint16 glyph)
{
    if (const auto it = d->outlines.constFind(glyph); it != d->outlines.cend())
        return *it;
    OutlineSink sink;
    sink.scale = 1.0 / double(d->face->units_per_EM);
    const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (FT_Load_Glyph(d->face, glyph, flags) == 0 && d->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The two zeros are FreeType's shift and delta: coordinates arrive as they are, and
        // OutlineSink::at() does all the scaling.
        static const FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
        // An outline that breaks off midway is dropped whole rather than drawn in part.
        if (FT_Outline_Decompose(&d->face->glyph->outline, &funcs, &sink) != 0)
            sink.path = QPainterPath();
        // moveTo() closes a contour when the next one begins, so the last one is still open here.
        if (sink.path.elementCount() > 0)
            sink.path.closeSubpath();
    }
    return *d->outlines.insert(glyph, sink.path);
}

// Built from outline(), so asking for a shape fills both caches.
const PDFFace::Shape &PDFFace::shape(quint16 glyph)
{
    if (const auto it = d->shapes.constFind(glyph); it != d->shapes.cend())
        return *it;
    const QPainterPath &path = outline(glyph);
    return *d->shapes.insert(glyph, Shape{Bezier::areaSubpaths(path), path.boundingRect()});
}

// ---- faces of installed fonts ----------------------------------------------------------------

std::shared_ptr<PDFFace> PDFFontContext::installedFace(const InstalledFace &font)
{
    // The face the text layout sets this PostScript name in, so that outlines and type agree.
    const ResolvedFont resolved = FontResolver::resolve(font.postScriptName);
    // The resolver may answer with a substitute; then the file that came with `font` is used, so
    // that the face is still the one asked for.
    const bool same = resolved.source == ResolvedFont::Source::installed && !resolved.file.isEmpty();
    const QString file = same ? resolved.file : font.file;
    const int index = same ? resolved.index : font.index;
    // The index belongs in the key because one collection file holds several faces. A face that
    // would not open is kept as null under its key.
    const QString key = file + u'#' + QString::number(index);
    if (const auto it = installedFaces.constFind(key); it != installedFaces.cend())
        return *it;
    std::shared_ptr<PDFFace> face = PDFFace::fromFile(file, index);
    installedFaces.insert(key, face);
    return face;
}

// Decodes a stream against two bounds, its own `limit` and what is left for the page. With a limit
// of 100 and 60 left, 61 bytes are asked for; if 61 come, the stream is refused and the 60 are
// spent all the same, since the work of decoding was done.
std::optional<QByteArray> PDFFontContext::streamData(QPDFObjectHandle stream, qsizetype limit)
{
    if (!stream.isStream())
        return std::nullopt;
    const qsizetype room = std::min(limit, streamBytesLeft);
    if (room <= 0)
        return std::nullopt;
    // One byte more than allowed tells a stream that fits from one that was cut short.
    std::optional<QByteArray> data = pdfStreamData(stream, room + 1);
    if (!data)
        return std::nullopt;
    streamBytesLeft -= std::min(data->size(), room);
    if (data->size() > room)
        return std::nullopt;
    return data;
}

// Must run before the fonts of a page are read, as their streams and maps draw on these budgets.
// Programs and installed faces stay cached across pages.
void PDFFontContext::startPage()
{
    streamBytesLeft = maxPageStreamBytes;
    mapEntriesLeft = maxPageMapEntries;
    // Within a page a program is charged once, by the first font that uses it; clearing this sends
    // the next page through program(), which charges it again.
    embeddedFaces.clear();
}

std::shared_ptr<PDFFace> PDFFontContext::program(QPDFObjectHandle stream, qint64 id)
{
    // A program an earlier page opened costs this page what decoding it again would: the same
    // bytes, when they fit what is left.
    if (const auto it = programs_.constFind(id); id != 0 && it != programs_.cend()
        && it->bytes <= std::min(maxProgramBytes, streamBytesLeft) && streamBytesLeft > 0) {
        streamBytesLeft -= it->bytes;
        pdfCountDecodedBytes(it->bytes);
        return it->face;
    }
    std::shared_ptr<PDFFace> face;
    // Data that decodes but is no usable font is remembered as a null face. A stream refused by
    // streamData() is not, because another page may have room for it. An id of 0 identifies
    // nothing and is not cached.
    if (const auto data = streamData(stream, maxProgramBytes)) {
        face = PDFFace::fromData(*data);
        if (id != 0)
            programs_.insert(id, {face, data->size()});
    }
    return face;
}

// Names without an installed font are kept too, so a failed search is not repeated.
std::optional<InstalledFace> PDFFontContext::installedFont(const QString &name)
{
    if (const auto it = installedFonts_.constFind(name); it != installedFonts_.cend())
        return *it;
    return *installedFonts_.insert(name, PDFFont::installedFont(name));
}

std::shared_ptr<PDFFace> PDFFontContext::defaultFace()
{
    // Asks whether the search has run, not whether it found a face: a null face is kept as the
    // answer as well.
    if (!default_) {
        if (const auto helvetica = PDFFont::installedFont(QStringLiteral("Helvetica"))) {
            default_ = installedFace(*helvetica);
        } else {
            // No Helvetica nor its clone: the text layout's default face, whatever it is.
            const ResolvedFont r = FontResolver::resolve(QStringLiteral("Helvetica"));
            default_ = PDFFace::fromFile(r.file, r.index);
        }
    }
    return *default_;
}

// ---- fonts -------------------------------------------------------------------------------------

namespace {

QString nameOf(const QPDFObjectHandle &o)
{
    const PDFObject object(o);
    return object.kind == PDFObject::Kind::name ? object.name : QString();
}

// A number from the file as a code: nothing when it is not finite or outside 0…2³²−1.
std::optional<quint32> codeNumber(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    // Truncates toward zero before the range check: 65.9 gives 65 and -0.5 gives 0, while -1 gives
    // nothing.
    const double t = std::trunc(v);
    if (t < 0 || t > 4294967295.0)
        return std::nullopt;
    return quint32(t);
}

}  // namespace

// Reads what the later lookups need: the embedded program, the installed match, the text map, and
// then either CID widths or a simple encoding with its widths. Glyphs are looked up on demand.
// Entries that are absent or malformed leave the defaults in place.
PDFFont::PDFFont(const PDFDict &dict, PDFFontContext &context) : context_(context)
{
    const QString subtype = nameOf(dict.object("/Subtype"));
    isComposite = subtype == u"Type0";
    isType3 = subtype == u"Type3";

    const QString name = nameOf(dict.object("/BaseFont"));
    // Drops a subset's tag of six characters and a plus, so "ABCDEF+Body" is searched for as
    // "Body"; only the place of the plus is checked.
    baseName = name.size() > 7 && name[6] == u'+' ? name.mid(7) : name;

    std::optional<PDFDict> descendant;
    if (isComposite)
        if (const auto descendants = dict.array("/DescendantFonts"))
            descendant = descendants->dict(0);
    // A composite font keeps its descriptor in its descendant, a simple one in its own dictionary.
    const std::optional<PDFDict> descriptor = (descendant ? *descendant : dict).dict("/FontDescriptor");

    if (descriptor)
        if (const auto flags = descriptor->intValue("/Flags"))
            symbolic = (*flags & 4) != 0;

    if (descriptor && !isType3) {
        // The first entry that opens as a face wins, whatever its key says about the format; one
        // that fails lets the next be tried.
        for (const char *key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
            const QPDFObjectHandle stream = descriptor->object(key);
            const qint64 id = pdfIdentity(stream);
            std::shared_ptr<PDFFace> face;
            if (id != 0 && context_.embeddedFaces.contains(id)) {
                face = context_.embeddedFaces.value(id);
            } else {
                face = context_.program(stream, id);
                // A null face is recorded too, so other fonts of the page sharing a broken program
                // do not decode it again.
                if (id != 0)
                    context_.embeddedFaces.insert(id, face);
            }
            if (face) {
                embedded = std::move(face);
                break;
            }
        }
    }

    installed = context_.installedFont(baseName);
    if (installed)
        installedName = installed->postScriptName;

    if (const auto map = context_.streamData(dict.object("/ToUnicode"), maxToUnicodeBytes)) {
        // Shares mapEntriesLeft with the CID widths, so a page's maps are bounded together,
        // however many fonts it has.
        toUnicode = parseToUnicode(*map, &context_.mapEntriesLeft);
        // Only one- and two-byte codes are ever shown.
        toUnicode.removeIf([](const auto &entry) { return entry.key() > 0xFFFF; });
    }

    if (isComposite) {
        // Widths are in thousandths of the em, and this is the format's default for CIDs without
        // one; /DW replaces it before /W is read, since parseCIDWidths() falls back on it.
        defaultWidth = 1000;
        if (descendant) {
            if (const auto dw = pdfNumber(descendant->object("/DW")))
                defaultWidth = *dw;
            if (const auto w = descendant->array("/W"))
                parseCIDWidths(*w);
            // Two bytes per CID; codes are two bytes, so no CID reaches past 65535.
            if (const auto map = context_.streamData(descendant->object("/CIDToGIDMap"), 2 * 65536))
                cidToGID = *map;
        }
        return;
    }

    readSimpleEncoding(dict);
    qint64 first = dict.intValue("/FirstChar").value_or(0);
    // A Type 3 font's widths are in glyph space: its font matrix takes them to text space.
    double scale = 1;
    if (isType3)
        if (const auto m = dict.array("/FontMatrix"); m && m->count() == 6)
            if (const auto a = pdfNumber(m->object(0)); a && std::fabs(*a) < 1e6)
                scale = *a * 1000;
    if (const auto w = dict.array("/Widths")) {
        const int n = w->count();
        for (int i = 0; i < n; ++i) {
            const qint64 code = first + i;
            // Codes below zero are passed over without losing step: with a /FirstChar of -2 the
            // third width belongs to code 0.
            if (code < 0)
                continue;
            // A simple font shows single bytes: wider codes can never be asked for.
            if (code > 255)
                break;
            const double v = pdfNumber(w->object(i)).value_or(0) * scale;
            widths.insert(quint32(code), std::isfinite(v) ? v : 0);
        }
    }
    if (descriptor)
        if (const auto missing = pdfNumber(descriptor->object("/MissingWidth")))
            defaultWidth = *missing;
}

// Reads the two forms /W mixes, a first CID with a list, and a range with one width. From 10 [500
// 600] 20 22 700 come 500 for 10, 600 for 11, and 700 for 20 to 22. Later entries overwrite
// earlier ones.
void PDFFont::parseCIDWidths(const PDFArray &w)
{
    // Overwrites count too, so that a short array of huge ranges stays cheap; CIDs above
    // 0xFFFF are read but not kept, since two-byte codes never reach them.
    qsizetype fontBudget = maxMapEntries;
    // Each width stored costs one entry of this font's budget and one of the page's; when either
    // runs out, parsing ends and the widths read so far stay.
    auto spend = [&] {
        if (fontBudget <= 0 || context_.mapEntriesLeft <= 0)
            return false;
        --fontBudget;
        --context_.mapEntriesLeft;
        return true;
    };
    const int n = w.count();
    int i = 0;
    while (i < n) {
        const auto firstNumber = pdfNumber(w.object(i));
        // Without a number here there is no telling where the next group starts, so the rest of
        // the array is left.
        if (!firstNumber)
            return;
        const std::optional<quint32> first = codeNumber(*firstNumber);
        QPDFObjectHandle next = w.object(i + 1);
        if (next.isArray()) {
            const PDFArray list{next};
            const int m = list.count();
            // A first CID that is no valid code skips its list only; the groups after it are still
            // read.
            for (int j = 0; first && j < m && quint64(*first) + quint64(j) <= 0xFFFF; ++j) {
                if (!spend())
                    return;
                widths.insert(*first + quint32(j), pdfNumber(list.object(j)).value_or(defaultWidth));
            }
            i += 2;
            continue;
        }
        const auto lastNumber = pdfNumber(next);
        const auto width = pdfNumber(w.object(i + 2));
        if (!lastNumber || !width)
            return;
        const std::optional<quint32> last = codeNumber(*lastNumber);
        // A range that runs backwards or spans more than 65536 CIDs is skipped, but its three
        // elements are still stepped over, so the next group is read in place.
        if (first && last && *first <= *last && *last - *first < 65536) {
            for (quint32 c = *first; c <= std::min<quint32>(*last, 0xFFFF); ++c) {
                if (!spend())
                    return;
                widths.insert(c, *width);
            }
        }
        i += 3;
    }
}

// /Encoding is either a name or a dictionary with a base and differences. Only MacRomanEncoding
// changes the base; with another name `encoding` keeps its initial value.
void PDFFont::readSimpleEncoding(const PDFDict &dict)
{
    QPDFObjectHandle entry = dict.object("/Encoding");
    QString base;
    std::optional<PDFArray> differences;
    if (entry.isName()) {
        base = nameOf(entry);
    } else if (const auto d = dict.dict("/Encoding")) {
        base = nameOf(d->object("/BaseEncoding"));
        differences = d->array("/Differences");
    } else {
        return;
    }
    if (base == u"MacRomanEncoding")
        encoding = Encoding::macRoman;
    if (!differences)
        return;
    // A number sets the code and each name after it takes the next one: [65 /A /B 97 /a] names 65,
    // 66 and 97.
    quint64 code = 0;
    const int n = differences->count();
    for (int i = 0; i < n; ++i) {
        const PDFObject o(differences->object(i));
        if (o.kind == PDFObject::Kind::number) {
            if (!std::isfinite(o.number))
                continue;
            // Bounded as a double first, because converting one that does not fit an integer is
            // undefined. The upper bound lies well past 255, so names after it are not kept.
            code = o.number <= 0 ? 0 : quint64(std::min(std::trunc(o.number), 4294967296.0));
        } else if (o.kind == PDFObject::Kind::name) {
            // Only single-byte codes are ever shown with a simple font.
            if (code <= 255)
                glyphNames.insert(quint32(code), o.name);
            ++code;
        }
    }
}

// Composite strings are read as big-endian pairs: bytes 01 02 03 give the one code 0x0102, and the
// odd last byte is dropped.
QList<quint32> PDFFont::codes(const QByteArray &bytes) const
{
    QList<quint32> out;
    if (isComposite) {
        out.reserve(bytes.size() / 2);
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            out.append(quint32(quint8(bytes[i])) << 8 | quint8(bytes[i + 1]));
    } else {
        out.reserve(bytes.size());
        for (char b : bytes)
            out.append(quint8(b));
    }
    return out;
}

// The file's own map comes first, then the glyph's name, then the base encoding for single bytes.
// An empty result means no text is known, and lookupGlyph() then skips its search by character.
QString PDFFont::text(quint32 code) const
{
    if (const auto it = toUnicode.constFind(code); it != toUnicode.cend())
        return *it;
    if (const auto it = glyphNames.constFind(code); it != glyphNames.cend())
        if (auto t = unicode(*it))
            return *t;
    if (!isComposite && code < 256)
        if (auto t = decodeByte(quint8(code), encoding))
            return *t;
    return {};
}

// In thousandths of the em. A width from the file wins; a composite font then takes its default,
// while a simple one measures the glyph first and uses /MissingWidth only if that fails. 500 is
// the last resort, so a positive default is not needed.
double PDFFont::width(quint32 code)
{
    if (const auto it = widths.constFind(code); it != widths.cend())
        return *it;
    if (isComposite && defaultWidth > 0)
        return defaultWidth;
    if (const auto &g = glyph(code))
        if (const auto a = g->face->advance(g->id))
            return *a * 1000;
    return defaultWidth > 0 ? defaultWidth : 500;
}

// Codes without a glyph are cached as well, so the search in lookupGlyph() runs once for each
// code.
const std::optional<PDFGlyph> &PDFFont::glyph(quint32 code)
{
    if (const auto it = glyphCache_.constFind(code); it != glyphCache_.cend())
        return *it;
    return *glyphCache_.insert(code, lookupGlyph(code));
}

// Stands in where the embedded program is absent or lacks a glyph: the installed match if it
// opens, else the default face. May be null.
std::shared_ptr<PDFFace> PDFFont::fallbackFace()
{
    if (installed)
        if (auto face = context_.installedFace(*installed))
            return face;
    return context_.defaultFace();
}

// Tries the embedded program first, then the fallback face by the code's text, then by the code
// itself for symbol fonts. The glyph carries its face, since two codes of one font may be drawn
// from different faces.
std::optional<PDFGlyph> PDFFont::lookupGlyph(quint32 code)
{
    const QString t = text(code);
    if (embedded) {
        if (isComposite) {
            quint32 gid = code;
            // The map holds two bytes per CID, high byte first: code 3 is at bytes 6 and 7 and
            // needs a map of at least 8. Past the map's end the code serves as the glyph index
            // itself.
            if (cidToGID && qint64(cidToGID->size()) >= 2 * qint64(code) + 2)
                gid = quint32(quint8(cidToGID->at(2 * code))) << 8 | quint8(cidToGID->at(2 * code + 1));
            // Glyph 0 is the missing-glyph box, so it goes to the fallback face, as does an index
            // the program does not have.
            if (gid != 0 && qint64(gid) < embedded->glyphCount())
                return PDFGlyph{embedded, quint16(gid)};
        } else {
            if (const auto name = glyphNames.constFind(code); name != glyphNames.cend())
                if (const quint16 g = embedded->glyphForName(*name))
                    return PDFGlyph{embedded, g};
            QList<char32_t> candidates;
            // A symbolic font is asked by code before text: for 0x41 that is 0xF041, 0x41, then
            // the character. Otherwise the character comes first, then 0x41 and 0xF041.
            if (symbolic)
                candidates << 0xF000 + code << code;
            // Text of several characters, such as a ligature's, names no single character to look
            // up here.
            if (t.size() == 1)
                candidates << t[0].unicode();
            if (!symbolic)
                candidates << code << 0xF000 + code;
            for (char32_t c : std::as_const(candidates))
                if (const quint16 g = embedded->glyphForCharacter(c))
                    return PDFGlyph{embedded, g};
            // The program's own encoding, for subsets whose codes mean nothing in Unicode.
            if (const quint16 g = embedded->glyphForBuiltinCode(code))
                return PDFGlyph{embedded, g};
        }
    }
    const std::shared_ptr<PDFFace> face = fallbackFace();
    if (!face)
        return std::nullopt;
    if (!t.isEmpty()) {
        // The glyph of the first character, when the face can draw every character.
        const QList<uint> characters = t.toUcs4();
        const quint16 first = face->glyphForCharacter(characters.first());
        const bool all = std::all_of(characters.cbegin() + 1, characters.cend(),
                                     [&](uint c) { return face->glyphForCharacter(c) != 0; });
        if (first != 0 && all)
            return PDFGlyph{face, first};
    }
    // A symbol font's installed match holds its glyphs at their codes (its character map or
    // its own encoding), whatever Unicode text the page gives them.
    const bool symbolFont = symbolic || baseName == u"Symbol" || baseName == u"ZapfDingbats";
    if (installed && symbolFont && !isComposite) {
        if (const quint16 g = face->glyphForCharacter(code))
            return PDFGlyph{face, g};
        if (const quint16 g = face->glyphForBuiltinCode(code))
            return PDFGlyph{face, g};
    }
    return std::nullopt;
}

}  // namespace quorl
