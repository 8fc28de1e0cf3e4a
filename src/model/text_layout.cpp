#include "text_layout.h"

#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace

TextLayout::TextLayout(const TextContent &text, double t, double reveal)
{
    const double requested = text.fontSize.value(t);
    m_fontSize = requested >= 1 && std::isfinite(requested) ? requested : 1;
    m_alignment = text.alignment;
    m_color = text.color.value(t);
    m_font = FontResolver::resolve(text.fontName);
    const double k = m_fontSize / referencePixelSize;

    QFont font = m_font.font(referencePixelSize);
    // Qt keeps spacing in 26.6 fixed point; a hundred ems either way is far past any design.
    const double tracking = text.tracking.value(t);
    if (tracking != 0 && std::isfinite(tracking))
        font.setLetterSpacing(QFont::AbsoluteSpacing, std::clamp(tracking / k, -1e5, 1e5));

    const auto [ascent, descent] = verticalMetrics(font);
    m_ascent = ascent * k;
    m_descent = descent * k;
    // A negative pitch would turn the box inside out; lines then share one base line.
    m_lineHeight = (text.lineHeight > 0 ? text.lineHeight : 0.0) * m_fontSize;

    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);  // unrounded advances: the scaling stays exact
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    // Lines start at x = 0 whatever their direction; placement is ours.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(kTabInterval / k);

    const QStringList parts = text.string.split(u'\n');
    QList<qsizetype> counts;
    counts.reserve(parts.size());
    qsizetype total = 0;
    for (const QString &part : parts) {
        counts.append(characterCount(part));
        total += counts.constLast();
    }
    // The visible budget runs over the whole text; line feeds do not count.
    qsizetype budget = std::numeric_limits<qsizetype>::max();
    if (reveal < 1)
        budget = qsizetype(std::llround(double(total) * std::max(reveal, 0.0)));

    double widest = 0;
    m_lines.reserve(parts.size());
    QList<double> baselines;
    baselines.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // An empty line is laid out as a space so it still has a height and a place.
        QString laid = parts[i].isEmpty() ? QStringLiteral(" ") : parts[i];
        // Qt would break the line at these; here only line feeds do.
        laid.replace(QChar::LineSeparator, QChar(0x200B)).replace(QChar::ParagraphSeparator, QChar(0x200B));

        QTextLayout layout(laid, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(0);
        layout.endLayout();

        Line out;
        out.characters = parts[i].isEmpty() ? 0 : counts[i];
        out.visibleCharacters = std::clamp(budget, qsizetype(0), out.characters);
        budget = budget == std::numeric_limits<qsizetype>::max() ? budget : budget - out.characters;
        out.width = line.naturalTextWidth() * k;
        out.glyphRuns = line.glyphRuns();
        if (out.visibleCharacters >= out.characters && out.characters > 0)
            out.visibleGlyphRuns = out.glyphRuns;
        else if (out.visibleCharacters > 0)
            out.visibleGlyphRuns = line.glyphRuns(0, offsetOfCharacter(laid, out.visibleCharacters));
        widest = std::max(widest, out.width);
        baselines.append(line.y() + line.ascent());
        m_lines.append(out);
    }

    m_size = QSizeF(std::max(widest, 0.2 * m_fontSize),
                    m_ascent + m_descent + m_lineHeight * double(m_lines.size() - 1));
    const double w = m_size.width(), h = m_size.height();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line &l = m_lines[i];
        double x = -w / 2;
        if (m_alignment == TextAlign::center)
            x = -l.width / 2;
        else if (m_alignment == TextAlign::right)
            x = w / 2 - l.width;
        const double y = double(i) * m_lineHeight - h / 2 + m_ascent;
        l.origin = QPointF(x, y);
        l.transform = QTransform(k, 0, 0, k, x, y - k * baselines[i]);
    }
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
