#include "text_layout.h"

#include "line_measure.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace quorl {

namespace {

// Ascent and descent of a face at the reference size. Making the raw font clones a font engine
// and loads its face, which cost more than the whole layout of a short text, so the metrics are
// kept per face.
std::pair<double, double> verticalMetrics(const QFont &font)
{
    static QMutex mutex;
    static QHash<QString, std::pair<double, double>> known;
    const QString key = font.key();
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = known.constFind(key); it != known.cend())
            return *it;
    }
    const QRawFont raw = QRawFont::fromFont(font);
    const std::pair<double, double> metrics{raw.ascent(), raw.descent()};
    const QMutexLocker lock(&mutex);
    if (known.size() >= 1024)  // documents name few faces; this only bounds a pathological one
        known.clear();
    known.insert(key, metrics);
    return metrics;
}

// Wider than any line is laid out (a thousand ems at the reference size).
constexpr double kRoomToSpare = 1e6;

// Tab stops every 28 layer units, the platform text engine's default.
constexpr double kTabInterval = 28.0;

bool plainText(const QString &s)
{
    // Below the combining marks every code unit is one user-perceived character.
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

qsizetype characterCount(const QString &s)
{
    if (plainText(s))
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

// The code-unit index where the (n+1)-th user-perceived character begins.
int offsetOfCharacter(const QString &s, qsizetype n)
{
    if (plainText(s))
        return int(std::min(n, s.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n && pos >= 0; ++i)
        pos = finder.toNextBoundary();
    return int(pos < 0 ? s.size() : pos);
}

// ---- shaping and its cache ------------------------------------------------------------------

}  // namespace

// One line shaped at the reference size.
struct ShapedLine {
    QList<QGlyphRun> glyphRuns;       // none when only measured
    qsizetype start = 0, length = 0;  // the line's code units in the text
    qsizetype characters = 0;         // user-perceived characters
    qsizetype glyphs = 0;
    bool oneRun = false;              // its glyphs in one run, of one face
    double width = 0;                 // reference units
    double baseline = 0;              // reference units below the line's top
};

struct ShapedText {
    QString string;
    QFont font;
    QTextOption option;
    QList<ShapedLine> lines;
    double widest = 0;   // reference units
    double ascent = 0;   // reference units
    double descent = 0;
    qsizetype bytes = 0; // a fair estimate of what the entry holds
};

namespace {

// What shaping reads. The font size and tracking reach the shaping only through the letter
// spacing and the tab stops, so they are part of the key only when one of those is in play:
// an animated font size then reuses one entry on every frame.
struct ShapeKey {
    QString string;
    QString fontName;
    double fontSize = 0;
    double tracking = 0;

    friend bool operator==(const ShapeKey &a, const ShapeKey &b)
    {
        return a.fontSize == b.fontSize && a.tracking == b.tracking && a.string.size() == b.string.size()
            && a.fontName == b.fontName && (a.string.constData() == b.string.constData() || a.string == b.string);
    }
};

size_t qHash(const ShapeKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.string, k.fontName, k.fontSize, k.tracking);
}

// The cache of the calling thread. The renderer, layer bounds and agent views all run on the
// main thread and share its cache; a background render (a movie export) keeps its own, since
// glyph runs hold font engines that belong to one thread.
class ShapeCache {
public:
    explicit ShapeCache(qsizetype budget) : m_budget(budget) {}

    std::shared_ptr<const ShapedText> find(const ShapeKey &key)
    {
        // Callers ask again and again for the text they hold; the same string data is the same
        // text (a held copy keeps it from being changed or freed), with no hashing of it.
        for (Recent &r : m_recent)
            if (r.entry && r.key.string.constData() == key.string.constData() && r.key == key) {
                touch(r.key);
                return r.entry;
            }
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        it->lastUse = ++m_clock;
        remember(key, it->entry);
        return it->entry;
    }

    void insert(const ShapeKey &key, std::shared_ptr<const ShapedText> entry)
    {
        m_bytes += entry->bytes;
        m_entries.insert(key, Node{entry, ++m_clock});
        remember(key, entry);
        if (m_bytes > m_budget)
            shrink();
    }

    quint64 shaped = 0;

private:
    struct Node {
        std::shared_ptr<const ShapedText> entry;
        quint64 lastUse = 0;
    };
    struct Recent {
        ShapeKey key;
        std::shared_ptr<const ShapedText> entry;
    };

    void touch(const ShapeKey &key)
    {
        if (const auto it = m_entries.find(key); it != m_entries.end())
            it->lastUse = ++m_clock;
    }

    void remember(const ShapeKey &key, const std::shared_ptr<const ShapedText> &entry)
    {
        m_recent[m_nextRecent] = Recent{key, entry};
        m_nextRecent = (m_nextRecent + 1) % m_recent.size();
    }

    // Least recently used first, down to three quarters of the budget; the newest entry stays
    // even when it alone is over the budget, since its caller is about to use it.
    void shrink()
    {
        QList<std::pair<quint64, ShapeKey>> order;
        order.reserve(m_entries.size());
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            order.append({it->lastUse, it.key()});
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (qsizetype i = 0; i + 1 < order.size() && m_bytes > m_budget * 3 / 4; ++i) {
            const auto it = m_entries.find(order[i].second);
            m_bytes -= it->entry->bytes;
            for (Recent &r : m_recent)
                if (r.entry == it->entry)
                    r = Recent{};
            m_entries.erase(it);
        }
    }

    qsizetype m_budget;
    qsizetype m_bytes = 0;
    quint64 m_clock = 0;
    QHash<ShapeKey, Node> m_entries;
    std::array<Recent, 8> m_recent;
    size_t m_nextRecent = 0;
};

// Set on a thread that serves views as the main thread does, before its cache is made.
thread_local bool servesViews = false;

ShapeCache &cacheOfThisThread()
{
    // The main thread serves every view of the open documents; other threads render one job.
    const QCoreApplication *app = QCoreApplication::instance();
    thread_local ShapeCache cache((app && QThread::currentThread() == app->thread()) || servesViews ? 96 << 20 : 24 << 20);
    return cache;
}

QString laidText(const QString &string, qsizetype start, qsizetype length)
{
    // An empty line is laid out as a space so it still has a height and a place.
    if (length == 0)
        return QStringLiteral(" ");
    QString laid = string.mid(start, length);
    // Qt would break the line at these; here only line feeds do.
    laid.replace(QChar::LineSeparator, QChar(0x200B)).replace(QChar::ParagraphSeparator, QChar(0x200B));
    return laid;
}

QTextLine layOutLine(QTextLayout &layout, const QTextOption &option)
{
    // Without its cache a layout drops the shaped glyphs when the line is laid out, and asking
    // for the glyph runs shapes the whole line once more: at the reference size every glyph is
    // loaded afresh each time, which is most of what a layout costs.
    layout.setCacheEnabled(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Lines never wrap, so the width only decides where Qt measures the overhang of a word's last
    // glyph, which it adds to the line's width: with no room, at the end of every word, a glyph
    // load each; with room to spare, only at the line's end. A line that ends in white space
    // keeps the overhang of its last word, which only the word-by-word measure finds.
    const QString &text = layout.text();
    const bool endsInWord = !text.isEmpty() && text.back().isPrint() && !text.back().isSpace();
    line.setLineWidth(endsInWord ? kRoomToSpare : 0);
    layout.endLayout();
    return line;
}

// Negative letter spacing draws each glyph past its advance, and the box Qt gives a run is made
// of the advances: it can miss glyphs altogether. The renderer composites and clips type by these
// boxes, so they are widened to every glyph's place and a full advance beyond the last.
void holdGlyphs(QList<QGlyphRun> &runs)
{
    for (QGlyphRun &run : runs) {
        const QList<QPointF> positions = run.positions();
        if (positions.isEmpty())
            continue;
        double first = positions.constFirst().x(), last = first;
        for (const QPointF &p : positions) {
            first = std::min(first, p.x());
            last = std::max(last, p.x());
        }
        const QRectF box = run.boundingRect().normalized();
        const double advance = run.rawFont().maxCharWidth();
        run.setBoundingRect(box.united(QRectF(first, box.top(), last + advance - first, box.height())));
    }
}

// Tracking in layer units as letter spacing at the reference size (`k` layer units a reference
// unit). Qt keeps spacing in 26.6 fixed point; a hundred ems either way is far past any design.
void setTracking(QFont &font, double tracking, double k)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, std::clamp(tracking / k, -1e5, 1e5));
}

// Measured only, a line gets no glyph runs and is measured without Qt's layout where it can be.
std::shared_ptr<const ShapedText> shape(const QString &string, const ResolvedFont &resolved, double k, double tracking,
                                        bool measureOnly = false)
{
    ++cacheOfThisThread().shaped;
    auto out = std::make_shared<ShapedText>();
    out->string = string;
    out->font = resolved.font(TextLayout::referencePixelSize);
    // Before the spacing, which changes the font's key but not its face: a text shaped again for
    // its tracking finds the face's metrics kept.
    std::tie(out->ascent, out->descent) = verticalMetrics(out->font);
    if (tracking != 0)
        setTracking(out->font, tracking, k);

    out->option.setWrapMode(QTextOption::NoWrap);
    out->option.setUseDesignMetrics(true);  // unrounded advances: the scaling stays exact
    out->option.setFlags(QTextOption::IncludeTrailingSpaces);
    // Lines start at x = 0 whatever their direction; placement is ours.
    out->option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    out->option.setTabStopDistance(kTabInterval / k);

    qsizetype glyphs = 0;
    qsizetype start = 0;
    while (true) {
        qsizetype end = string.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = string.size();
        ShapedLine l;
        l.start = start;
        l.length = end - start;
        const QString laid = laidText(string, start, l.length);
        l.characters = l.length == 0 ? 0 : characterCount(laid);
        if (const std::optional<MeasuredLine> measured = measureOnly ? measureLine(resolved, out->font, laid) : std::nullopt) {
            l.width = measured->width;
            l.glyphs = measured->glyphs;
            l.oneRun = true;
            l.baseline = out->ascent;  // one face's line: its ascent, as Qt places it
        } else {
            QTextLayout layout(laid, out->font);
            const QTextLine line = layOutLine(layout, out->option);
            l.width = line.naturalTextWidth();
            l.baseline = line.y() + line.ascent();
            const QList<QGlyphRun> runs = line.glyphRuns();
            for (const QGlyphRun &run : runs)
                l.glyphs += run.glyphIndexes().size();
            l.oneRun = runs.size() == 1;
            if (!measureOnly) {
                l.glyphRuns = runs;
                if (out->font.letterSpacing() < 0)
                    holdGlyphs(l.glyphRuns);
            }
        }
        glyphs += l.glyphs;
        out->widest = std::max(out->widest, l.width);
        out->lines.append(std::move(l));
        if (last)
            break;
        start = end + 1;
    }
    // Glyph index and position, the runs and lines around them, and the text itself.
    out->bytes = 1024 + glyphs * 24 + out->lines.size() * qsizetype(sizeof(ShapedLine) + 160) + string.size() * 2;
    return out;
}

}  // namespace

quint64 TextLayout::shapedOnThisThread()
{
    return cacheOfThisThread().shaped;
}

void TextLayout::keepShapesAsTheMainThread()
{
    servesViews = true;
}

namespace {

// What a layout of the text at t reads: its font size and tracking then, and the shaped text.
struct Shaping {
    double fontSize = 1;
    double tracking = 0;
    std::shared_ptr<const ShapedText> shaped;

    // Reference units to layer units.
    double k() const { return fontSize / TextLayout::referencePixelSize; }
    double lineHeight(const TextContent &text) const
    {
        // A negative pitch would turn the box inside out; lines then share one base line.
        return (text.lineHeight > 0 ? text.lineHeight : 0.0) * fontSize;
    }
    QSizeF size(const TextContent &text) const
    {
        const double lines = double(shaped->lines.size());
        return QSizeF(std::max(shaped->widest * k(), 0.2 * fontSize),
                      shaped->ascent * k() + shaped->descent * k() + lineHeight(text) * (lines - 1));
    }
};

// The font is resolved only for a text not shaped yet, unless the caller has it already. A text
// only measured is not kept: it has no glyph runs for a layout that draws it.
Shaping shapingOf(const TextContent &text, double t, const ResolvedFont *resolved = nullptr, bool measureOnly = false)
{
    Shaping out;
    const double requested = text.fontSize.value(t);
    out.fontSize = requested >= 1 && std::isfinite(requested) ? requested : 1;
    const double tracking = text.tracking.value(t);
    out.tracking = std::isfinite(tracking) ? tracking : 0;

    ShapeKey key{text.string, text.fontName, 0, out.tracking};
    if (out.tracking != 0 || text.string.contains(u'\t'))
        key.fontSize = out.fontSize;
    ShapeCache &cache = cacheOfThisThread();
    out.shaped = cache.find(key);
    if (!out.shaped) {
        out.shaped = shape(text.string, resolved ? *resolved : FontResolver::resolve(text.fontName), out.k(), out.tracking,
                           measureOnly);
        if (!measureOnly)
            cache.insert(key, out.shaped);
    }
    return out;
}

}  // namespace

QSizeF TextLayout::sizeOf(const TextContent &text, double t)
{
    const Shaping shaping = shapingOf(text, t);
    return shaping.size(text);
}

TextLayout::TextLayout(const TextContent &text, double t, double reveal)
{
    m_font = FontResolver::resolve(text.fontName);
    place(text, t, reveal, false);
}

TextLayout TextLayout::measure(const TextContent &text, double t)
{
    TextLayout out;
    out.m_font = FontResolver::resolve(text.fontName);
    out.place(text, t, 1.0, true);
    return out;
}

void TextLayout::place(const TextContent &text, double t, double reveal, bool measureOnly)
{
    m_alignment = text.alignment;
    m_color = text.color.value(t);
    const Shaping shaping = shapingOf(text, t, &m_font, measureOnly);
    const std::shared_ptr<const ShapedText> &shaped = shaping.shaped;
    m_fontSize = shaping.fontSize;
    const double k = shaping.k();

    m_shaped = shaped;
    m_tracking = shaping.tracking;
    m_ascent = shaped->ascent * k;
    m_descent = shaped->descent * k;
    m_lineHeight = shaping.lineHeight(text);

    // The visible budget runs over the whole text; line feeds do not count.
    qsizetype budget = std::numeric_limits<qsizetype>::max();
    if (reveal < 1) {
        qsizetype total = 0;
        for (const ShapedLine &l : shaped->lines)
            total += l.characters;
        budget = qsizetype(std::llround(double(total) * std::max(reveal, 0.0)));
    }

    const qsizetype count = shaped->lines.size();
    m_size = shaping.size(text);
    const double w = m_size.width(), h = m_size.height();
    m_lines.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const ShapedLine &s = shaped->lines[i];
        Line out;
        out.characters = s.characters;
        out.visibleCharacters = std::clamp(budget, qsizetype(0), out.characters);
        if (budget != std::numeric_limits<qsizetype>::max())
            budget -= out.characters;
        out.width = s.width * k;
        out.glyphRuns = s.glyphRuns;
        if (out.visibleCharacters >= out.characters && out.characters > 0) {
            out.visibleGlyphRuns = out.glyphRuns;
        } else if (out.visibleCharacters > 0) {
            // Only the line the reveal cuts through is laid out again.
            const QString laid = laidText(shaped->string, s.start, s.length);
            QTextLayout layout(laid, shaped->font);
            const QTextLine line = layOutLine(layout, shaped->option);
            out.visibleGlyphRuns = line.glyphRuns(0, offsetOfCharacter(laid, out.visibleCharacters));
            if (shaped->font.letterSpacing() < 0)
                holdGlyphs(out.visibleGlyphRuns);
        }
        double x = -w / 2;
        if (m_alignment == TextAlign::center)
            x = -out.width / 2;
        else if (m_alignment == TextAlign::right)
            x = w / 2 - out.width;
        const double y = double(i) * m_lineHeight - h / 2 + m_ascent;
        out.origin = QPointF(x, y);
        out.transform = QTransform(k, 0, 0, k, x, y - k * s.baseline);
        m_lines.append(std::move(out));
    }
}

namespace {

// Characters that are one glyph each, alone in their cluster, with no width of their own to
// hide or stop to align to: printable Latin-1 without the soft hyphen, and past it the visible
// characters of the simple scripts and of none (quotes, dashes, bullets, currency) that a
// manual's lines often hold. Marks, spaces, format and private characters, and the
// scripts that join or reorder, are shaped again.
bool evenlySpaced(const QString &laid, const ShapedLine &line)
{
    if (!line.oneRun || line.glyphs != laid.size())
        return false;
    return std::all_of(laid.cbegin(), laid.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        if (u <= 0xff)
            return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u != 0xad);
        if (!c.isPrint() || c.isMark() || c.isSpace() || c.isSurrogate())
            return false;
        const QChar::Script script = c.script();
        return script == QChar::Script_Common || script == QChar::Script_Latin || script == QChar::Script_Greek
            || script == QChar::Script_Cyrillic;
    });
}

}  // namespace

std::optional<QSizeF> TextLayout::sizeWithTracking(double tracking) const
{
    if (!m_shaped || m_tracking != 0 || !std::isfinite(tracking))
        return std::nullopt;
    if (tracking == 0)
        return m_size;
    const double k = m_fontSize / referencePixelSize;
    // The spacing as the font holds it (Qt's fixed point), set as shaping would set it.
    QFont spaced = m_shaped->font;
    setTracking(spaced, tracking, k);
    const double spacing = spaced.letterSpacing();
    double widest = 0;
    for (const ShapedLine &l : m_shaped->lines) {
        const QString laid = laidText(m_shaped->string, l.start, l.length);
        // Lines are shaped one by one, so a line shaped alone is as wide as in its text.
        const double width = evenlySpaced(laid, l)
                                 ? l.width + double(laid.size()) * spacing
                                 : shape(m_shaped->string.mid(l.start, l.length), m_font, k, tracking, true)->widest;
        widest = std::max(widest, width);
    }
    return QSizeF(std::max(widest * k, 0.2 * m_fontSize), m_size.height());
}

QPainterPath TextLayout::outlinePath() const
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const Line &line : m_lines) {
        QPainterPath linePath;
        linePath.setFillRule(Qt::WindingFill);
        for (const QGlyphRun &run : line.glyphRuns) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                QPainterPath glyph = font.pathForGlyph(glyphs[g]);
                if (glyph.isEmpty())
                    continue;
                glyph.translate(positions[g]);
                linePath.addPath(glyph);
            }
        }
        if (!linePath.isEmpty())
            out.addPath(line.transform.map(linePath));
    }
    return out;
}

}  // namespace quorl
