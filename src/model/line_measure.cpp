#include "line_measure.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QVarLengthArray>

#include <harfbuzz/hb.h>

#include <cmath>
#include <memory>

namespace quorl {

namespace {

// Qt splits longer runs of one script into several shaping items.
constexpr qsizetype kLongestLine = 4000;

// Characters that are visible, never white space but the plain space, never a mark, a format or
// a private character, and that Qt itemizes as Latin or common script: printable ASCII and
// Latin-1 (without the soft hyphen and the no-break space, which Qt treats specially), the Latin
// extensions, and the quotes, dashes, bullets, primes and currency signs of a manual's text.
bool plainCharacter(char16_t u)
{
    if (u < 0x80)
        return u >= 0x20 && u < 0x7f;
    if (u <= 0xff)
        return u > 0xa0 && u != 0xad;
    return (u >= 0x100 && u < 0x250) || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205f)
        || (u >= 0x20a0 && u < 0x20c0) || u == 0x2122;
}

// What one face at one size has been measured to hold, for every thread: the font file's tables,
// which HarfBuzz reads from any thread, and plain numbers taken from Qt by whichever thread needs
// one first.
struct KeptMetrics {
    KeptMetrics() = default;
    KeptMetrics(const KeptMetrics &) = delete;
    KeptMetrics &operator=(const KeptMetrics &) = delete;
    ~KeptMetrics() { hb_face_destroy(face); }

    hb_face_t *face = nullptr;  // none where the file is not the one Qt reads the face from
    QMutex mutex;
    QHash<char32_t, quint32> glyphs;  // nominal glyph of a character, 0 where the face has none
    QHash<quint32, hb_position_t> advances;
    QHash<char16_t, int> overhangs;
};

bool sameTable(const QRawFont &raw, hb_face_t *face, const char *tag)
{
    hb_blob_t *blob = hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    unsigned length = 0;
    const char *data = hb_blob_get_data(blob, &length);
    const bool same = raw.fontTable(tag) == QByteArrayView(data, qsizetype(length));
    hb_blob_destroy(blob);
    return same;
}

// The file's face, when it is the one Qt's engine reads `font` from: its tables are Qt's tables.
hb_face_t *fileFace(const QFont &font, const ResolvedFont &resolved)
{
    if (resolved.file.isEmpty())
        return nullptr;
    hb_blob_t *blob = hb_blob_create_from_file_or_fail(QFile::encodeName(resolved.file).constData());
    if (!blob)
        return nullptr;
    hb_face_t *face = hb_face_create(blob, unsigned(std::max(resolved.index, 0)));
    hb_blob_destroy(blob);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || !sameTable(raw, face, "head") || !sameTable(raw, face, "cmap")
        || !sameTable(raw, face, "GPOS") || !sameTable(raw, face, "GSUB")) {
        hb_face_destroy(face);
        return nullptr;
    }
    // As Qt gives its shaping faces their size of em.
    hb_face_set_upem(face, unsigned(raw.unitsPerEm()));
    hb_face_make_immutable(face);
    return face;
}

std::shared_ptr<KeptMetrics> keptMetrics(const QString &fontKey, const QFont &font, const ResolvedFont &resolved)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<KeptMetrics>> kept;
    const QMutexLocker lock(&mutex);
    std::shared_ptr<KeptMetrics> &metrics = kept[fontKey];
    if (!metrics) {
        if (kept.size() > 256)  // documents name few faces; this only bounds a pathological one
            kept.removeIf([&](const auto &entry) { return entry.key() != fontKey; });
        metrics = std::make_shared<KeptMetrics>();
        metrics->face = fileFace(font, resolved);
    }
    return metrics;
}

// The value of `key`: from the thread's own table, else from the one every thread shares, else
// made (under the shared lock, so that it is made once) and kept in both.
template <class K, class V, class Make>
V keptValue(QHash<K, V> &own, QHash<K, V> &shared, QMutex &mutex, K key, Make make)
{
    if (const auto it = own.constFind(key); it != own.cend())
        return *it;
    V value;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = shared.constFind(key); it != shared.cend()) {
            value = *it;
        } else {
            value = make();
            shared.insert(key, value);
        }
    }
    own.insert(key, value);
    return value;
}

// One face at one size on this thread: HarfBuzz's font over the shared face, the kept metrics it
// has used so far, and Qt's engine for those not kept yet (made only when one is needed).
class Face {
public:
    Face(const QFont &font, std::shared_ptr<KeptMetrics> kept) : m_qtFont(font), m_kept(std::move(kept))
    {
        m_font = hb_font_create(m_kept->face);
        hb_font_set_funcs(m_font, funcs(), this, nullptr);
        // As Qt scales its shaping fonts: the pixel size in 26.6 fixed point, y upwards.
        const int ppem = font.pixelSize();
        hb_font_set_scale(m_font, ppem * 64, -ppem * 64);
        hb_font_set_ppem(m_font, unsigned(ppem), unsigned(ppem));
    }
    ~Face() { hb_font_destroy(m_font); }
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    hb_font_t *font() const { return m_font; }

    quint32 glyphOf(char32_t c)
    {
        if (const auto it = m_glyphs.constFind(c); it != m_glyphs.cend())
            return *it;
        const quint32 glyph = keptValue(m_glyphs, m_kept->glyphs, m_kept->mutex, c, [&] {
            quint32 g = 0;
            int count = 1;
            const QString s = QString::fromUcs4(&c, 1);
            return raw().glyphIndexesForChars(s.constData(), int(s.size()), &g, &count) && count == 1 ? g : 0u;
        });
        if (glyph != 0 && c <= 0xffff && !m_characterOf.contains(glyph))
            m_characterOf.insert(glyph, char16_t(c));
        return glyph;
    }

    // The design advance in 26.6 fixed point, as Qt's engine gives it to its shaping.
    hb_position_t advanceOf(quint32 glyph)
    {
        return keptValue(m_advances, m_kept->advances, m_kept->mutex, glyph, [&] {
            QPointF advance;
            if (!raw().advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics))
                advance = QPointF();
            return hb_position_t(std::lround(advance.x() * 64));
        });
    }

    // How far the glyph's ink passes its advance (26.6, never below 0), as Qt's line layout
    // measures it, from the character it shows; nothing for a glyph no single character maps
    // to (a ligature, an alternate).
    std::optional<int> overhangOf(quint32 glyph)
    {
        const auto c = m_characterOf.constFind(glyph);
        if (c == m_characterOf.cend())
            return std::nullopt;
        return keptValue(m_overhangs, m_kept->overhangs, m_kept->mutex, *c, [&] {
            const double bearing = QFontMetricsF(m_qtFont).rightBearing(QChar(*c));
            return bearing < 0 ? int(std::lround(-bearing * 64)) : 0;
        });
    }

private:
    const QRawFont &raw()
    {
        if (!m_raw)
            m_raw = QRawFont::fromFont(m_qtFont);
        return *m_raw;
    }

    static hb_bool_t nominalGlyph(hb_font_t *, void *data, hb_codepoint_t unicode, hb_codepoint_t *glyph, void *)
    {
        *glyph = static_cast<Face *>(data)->glyphOf(unicode);
        return *glyph != 0;
    }

    // Variation selectors are not told apart, as in Qt's shaping.
    static hb_bool_t variationGlyph(hb_font_t *font, void *data, hb_codepoint_t unicode, hb_codepoint_t,
                                    hb_codepoint_t *glyph, void *)
    {
        return nominalGlyph(font, data, unicode, glyph, nullptr);
    }

    static void advances(hb_font_t *, void *data, unsigned count, const hb_codepoint_t *glyph, unsigned glyphStride,
                         hb_position_t *advance, unsigned advanceStride, void *)
    {
        auto *face = static_cast<Face *>(data);
        for (unsigned i = 0; i < count; ++i) {
            *advance = face->advanceOf(*glyph);
            glyph = reinterpret_cast<const hb_codepoint_t *>(reinterpret_cast<const char *>(glyph) + glyphStride);
            advance = reinterpret_cast<hb_position_t *>(reinterpret_cast<char *>(advance) + advanceStride);
        }
    }

    static hb_font_funcs_t *funcs()
    {
        static hb_font_funcs_t *const made = [] {
            hb_font_funcs_t *f = hb_font_funcs_create();
            hb_font_funcs_set_nominal_glyph_func(f, &Face::nominalGlyph, nullptr, nullptr);
            hb_font_funcs_set_variation_glyph_func(f, &Face::variationGlyph, nullptr, nullptr);
            hb_font_funcs_set_glyph_h_advances_func(f, &Face::advances, nullptr, nullptr);
            hb_font_funcs_make_immutable(f);
            return f;
        }();
        return made;
    }

    QFont m_qtFont;
    std::optional<QRawFont> m_raw;
    std::shared_ptr<KeptMetrics> m_kept;
    hb_font_t *m_font = nullptr;
    QHash<char32_t, quint32> m_glyphs;
    QHash<quint32, char16_t> m_characterOf;
    QHash<quint32, hb_position_t> m_advances;
    QHash<char16_t, int> m_overhangs;
};

// The faces this thread has measured with, by font (without its spacing, which shaping adds).
Face *faceOf(const QFont &font, const ResolvedFont &resolved)
{
    thread_local QHash<QString, std::shared_ptr<Face>> faces;
    QFont plain = font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QString key = plain.key();
    if (const auto it = faces.constFind(key); it != faces.cend())
        return it->get();
    if (faces.size() >= 64)  // as the kept metrics
        faces.clear();
    std::shared_ptr<KeptMetrics> kept = keptMetrics(key, plain, resolved);
    if (!kept->face)
        return nullptr;
    auto face = std::make_shared<Face>(plain, std::move(kept));
    faces.insert(key, face);
    return face.get();
}

// Letter spacing in 26.6 fixed point as Qt adds it after each cluster, or nothing for a spacing
// in proportion to the advances.
std::optional<int> absoluteSpacing(const QFont &font)
{
    const double spacing = font.letterSpacing();
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        return int(std::lround(spacing * 64));
    if (spacing == 0 || spacing == 100)
        return 0;
    return std::nullopt;
}

}  // namespace

std::optional<MeasuredLine> measureLine(const ResolvedFont &face, const QFont &font, const QString &line)
{
    if (line.isEmpty() || line.size() > kLongestLine || font.pixelSize() <= 0 || font.wordSpacing() != 0
        || font.capitalization() != QFont::MixedCase || (font.stretch() != 0 && font.stretch() != 100))
        return std::nullopt;
    const std::optional<int> spacing = absoluteSpacing(font);
    if (!spacing)
        return std::nullopt;
    bool latin = false;
    for (QChar c : line) {
        if (!plainCharacter(c.unicode()))
            return std::nullopt;
        const QChar::Script script = c.script();
        if (script == QChar::Script_Latin)
            latin = true;
        else if (script != QChar::Script_Common)
            return std::nullopt;
    }
    Face *shaper = faceOf(font, face);
    if (!shaper)
        return std::nullopt;
    // A character the face lacks is drawn from another font, which Qt picks.
    for (QChar c : line)
        if (shaper->glyphOf(c.unicode()) == 0)
            return std::nullopt;

    hb_buffer_t *buffer = hb_buffer_create();
    const std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t *)> held(buffer, hb_buffer_destroy);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(line.utf16()), int(line.size()), 0, int(line.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, latin ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON);
    hb_buffer_guess_segment_properties(buffer);
    // Qt turns ligatures off where it spaces letters, and asks for kerning as the font does.
    const bool ligate = *spacing == 0;
    const hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), font.kerning() ? 1u : 0u, 0, unsigned(-1)},
                                     {HB_TAG('l', 'i', 'g', 'a'), 0, 0, unsigned(-1)},
                                     {HB_TAG('c', 'l', 'i', 'g'), 0, 0, unsigned(-1)},
                                     {HB_TAG('d', 'l', 'i', 'g'), 0, 0, unsigned(-1)},
                                     {HB_TAG('h', 'l', 'i', 'g'), 0, 0, unsigned(-1)}};
    if (!hb_shape_full(shaper->font(), buffer, features, ligate ? 1 : 5, nullptr))
        return std::nullopt;

    unsigned count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
    if (count == 0)
        return std::nullopt;
    // The first glyph of each character's cluster, as Qt's layout finds it.
    QVarLengthArray<unsigned, 256> clusterGlyph(line.size());
    qint64 width = 0;
    qsizetype next = 0;
    unsigned clusterStart = 0;
    for (unsigned i = 0; i < count; ++i) {
        width += positions[i].x_advance;
        if (i == 0 || infos[i].cluster != infos[i - 1].cluster) {
            if (i > 0)
                width += *spacing;  // after the cluster before
            // The characters up to this cluster belong to the one before.
            while (i > 0 && next < qsizetype(infos[i].cluster) && next < line.size())
                clusterGlyph[next++] = clusterStart;
            clusterStart = i;
        }
    }
    width += *spacing;
    while (next < line.size())
        clusterGlyph[next++] = clusterStart;

    // The overhang of the line's last glyph, when it ends in a word: trailing spaces take what
    // the word's last glyph passes its advance by.
    if (const qsizetype last = line.size() - 1; line[last] != u' ') {
        const std::optional<int> overhang = shaper->overhangOf(infos[clusterGlyph[last]].codepoint);
        if (!overhang)
            return std::nullopt;
        width += *overhang;
    }
    return MeasuredLine{double(width) / 64, qsizetype(count)};
}

}  // namespace quorl
