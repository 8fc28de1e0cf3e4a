// Text layers: pending runs joined into lines and paragraphs, each paragraph set as type in the
// installed font when that font matches the page, or drawn as glyph outlines otherwise.

#include "pdf_interpreter.h"

#include "model/text_layout.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace quorl {

namespace {

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
// How far `d` lies across the baseline `u`, downward on the page being positive.
double across(QPointF u, QPointF d) { return u.x() * d.y() - u.y() * d.x(); }

bool horizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool onlyHorizontalSpace(const QString &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return horizontalSpace(c); });
}

qsizetype graphemeCount(const QString &s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

// A line's text as a text layer holds it. U+0000 is what a damaged ToUnicode map leaves, no
// character of the page's; a line feed is where the layer breaks its lines, so one inside a
// run would break a line the page shows whole. Every other character, control characters
// included, is the page's text and stays.
QString lineText(const QString &s)
{
    QString out = s;
    out.remove(QChar(0));
    out.remove(u'\n');
    return out;
}

// A layer name from text: one line, trimmed, at most 40 characters and an ellipsis.
QString layerName(const QString &text)
{
    QString s = text;
    s.replace(u'\n', u' ');
    s.remove(QChar(0));
    qsizetype from = 0, to = s.size();
    while (from < to && horizontalSpace(s[from]))
        ++from;
    while (to > from && horizontalSpace(s[to - 1]))
        --to;
    s = s.mid(from, to - from);
    if (s.isEmpty())
        return QStringLiteral("Text");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype cut = -1;
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        if (++count == 40)
            cut = pos;
        if (count > 40)
            return s.left(cut) + QChar(0x2026);
    }
    return s;
}

}  // namespace

bool PDFInterpreter::TextRun::sameStyle(const TextRun &o) const
{
    return font == o.font && std::fabs(em - o.em) < 0.005 * em && fill == o.fill && stroke == o.stroke
        && mode == o.mode && std::fabs(opacity - o.opacity) < 0.001 && blend == o.blend && skewed == o.skewed
        && std::fabs(direction.x() - o.direction.x()) < 0.001 && std::fabs(direction.y() - o.direction.y()) < 0.001;
}

void PDFInterpreter::flushText()
{
    if (runs.isEmpty())
        return;
    QList<TextRun> pending;
    pending.swap(runs);

    QList<QList<TextRun>> lines;
    for (TextRun &run : pending) {
        if (!lines.isEmpty()) {
            const TextRun &p = lines.last().last();
            const QPointF d = run.start - p.end;
            const double e = run.em;
            const double a = across(run.direction, d);
            const double along = dot(run.direction, d);
            if (p.sameStyle(run) && std::fabs(a) < 0.05 * e && -0.3 * e < along && along < 1.2 * e) {
                if (along > 0.15 * e && !p.text.endsWith(u' ') && !run.text.startsWith(u' '))
                    run.text.prepend(u' ');
                lines.last().append(run);
                continue;
            }
        }
        lines.append({run});
    }

    struct Block {
        QList<QList<TextRun>> lines;
        std::optional<double> leading;
    };
    QList<Block> blocks;
    for (const QList<TextRun> &line : std::as_const(lines)) {
        if (!blocks.isEmpty()) {
            Block &block = blocks.last();
            const TextRun &o = block.lines.last().first();
            const TextRun &r = line.first();
            const QPointF d = r.start - o.start;
            const double e = r.em;
            const double step = across(r.direction, d);
            const double along = dot(r.direction, d);
            if (o.sameStyle(r) && std::fabs(along) < 0.1 * e) {
                if (block.lines.size() == 1 && 0.7 * e < step && step < 3 * e) {
                    block.leading = step;
                    block.lines.append(line);
                    continue;
                }
                if (block.lines.size() > 1 && block.leading && std::fabs(step - *block.leading) < 0.02 * e) {
                    block.lines.append(line);
                    continue;
                }
            }
        }
        blocks.append(Block{{line}, std::nullopt});
    }

    for (const Block &block : std::as_const(blocks)) {
        // A page past its bound on layers sets no more type.
        if (madeTooManyLayers())
            break;
        std::optional<double> leading;
        if (block.lines.size() > 1) {
            const TextRun &f1 = block.lines[0].first();
            const TextRun &f2 = block.lines[1].first();
            leading = across(f1.direction, f2.start - f1.start);
        }
        std::optional<Layer> layer = typeLayer(block.lines, leading);
        if (!layer) {
            QList<TextRun> all;
            for (const QList<TextRun> &line : block.lines)
                all.append(line);
            layer = outlineLayer(all);
        }
        if (layer)
            emit(*layer);
    }
}

std::optional<Layer> PDFInterpreter::typeLayer(const QList<QList<TextRun>> &lines, std::optional<double> leading)
{
    if (lines.isEmpty() || lines.first().isEmpty())
        return std::nullopt;
    const TextRun &f = lines.first().first();
    if (!f.font->installedName || f.skewed || !(f.mode == 0 || f.mode == 2 || f.mode == 4))
        return std::nullopt;

    QStringList texts;
    bool anyText = false;
    for (const QList<TextRun> &line : lines) {
        QString t;
        for (const TextRun &run : line)
            t += run.text;
        t = lineText(t);
        anyText = anyText || !onlyHorizontalSpace(t);
        texts.append(t);
    }
    if (!anyText)
        return std::nullopt;

    TextContent content;
    content.string = texts.join(u'\n');
    content.fontName = *f.font->installedName;
    content.fontSize = AnimatableDouble(f.em);
    content.color = AnimatableColor(f.fill);
    content.tracking = AnimatableDouble(0.0);
    content.lineHeight = leading ? *leading / f.em : 1.15;
    content.alignment = TextAlign::left;

    // The installed font's widths against the page's: the difference per character becomes
    // tracking when it is small, and outlines keep the look when it is not.
    const TextLayout measured = TextLayout::measure(content, 0);
    double pdf = 0, laid = 0;
    qsizetype n = 0;
    for (qsizetype k = 0; k < lines.size() && k < measured.lines().size(); ++k) {
        const TextRun &a = lines[k].first();
        const TextRun &z = lines[k].last();
        pdf += dot(z.end - a.start, a.direction);
        laid += measured.lines()[k].width;
        n += graphemeCount(texts[k]);
    }
    if (n > 0) {
        const double t = (pdf - laid) / double(n);
        if (!(std::fabs(t) < 0.12 * f.em))
            return std::nullopt;
        content.tracking = AnimatableDouble(std::fabs(t) < 0.002 * f.em ? 0.0 : t);
    }

    // The tracked block's size, from the measured lines: a page of type is shaped once, not
    // once more for its tracking (the drawing shapes it when the page is shown).
    const QSizeF size = measured.sizeWithTracking(content.tracking.base).value_or(measured.size());
    const double w = size.width(), h = size.height();
    const double theta = std::atan2(f.direction.y(), f.direction.x());
    const double ox = -w / 2, oy = -h / 2 + measured.ascent();
    const QPointF offset(std::cos(theta) * ox - std::sin(theta) * oy, std::sin(theta) * ox + std::cos(theta) * oy);

    Layer layer(LayerKind::text, layerName(content.string));
    layer->transform.position.base = f.start - offset;
    layer->transform.rotation = theta * 180 / M_PI;
    layer->opacity.base = f.opacity;
    layer->blendMode = f.blend;
    layer->inTime = 0;
    layer->outTime = duration;
    layer->text = content;
    return layer;
}

std::optional<Layer> PDFInterpreter::outlineLayer(const QList<TextRun> &runs)
{
    if (runs.isEmpty())
        return std::nullopt;
    const TextRun &f = runs.first();
    // Each glyph's subpaths, made once per glyph, are placed on their own and the bounds are
    // gathered as they go: one path of a whole paragraph's glyphs would be copied over and
    // over as it grows, and then twice more.
    QList<Subpath> subpaths;
    qsizetype contours = 0;
    for (const TextRun &run : runs)
        for (const TextRun::Glyph &g : run.glyphs)
            if (const std::optional<PDFGlyph> &glyph = run.font->glyph(g.code))
                contours += glyph->face->shape(glyph->id).subpaths.size();
    subpaths.reserve(contours);
    double left = qInf(), top = qInf(), right = -qInf(), bottom = -qInf();
    bool drawn = false;
    QString text;
    for (const TextRun &run : runs) {
        text += run.text;
        for (const TextRun::Glyph &g : run.glyphs) {
            const std::optional<PDFGlyph> &glyph = run.font->glyph(g.code);
            if (!glyph)
                continue;
            const QPainterPath &outline = glyph->face->outline(glyph->id);
            // Outlines cost what a painted path of as many elements costs; a page whose budget
            // is spent keeps what it outlined so far.
            if (outline.isEmpty() || !spend(outline.elementCount() / 4))
                continue;
            const QTransform m = run.matrix(g);
            const PDFFace::Shape &shape = glyph->face->shape(glyph->id);
            // Scaled and moved, a curve's extremes stay its extremes; turned or slanted, they
            // are found again.
            const QRectF b = m.type() <= QTransform::TxScale ? m.mapRect(shape.bounds) : m.map(outline).boundingRect();
            left = std::min(left, b.left());
            top = std::min(top, b.top());
            right = std::max(right, b.right());
            bottom = std::max(bottom, b.bottom());
            for (const Subpath &s : shape.subpaths) {
                Subpath placed;
                placed.closed = s.closed;
                placed.nodes.reserve(s.nodes.size());
                for (const PathNode &n : s.nodes)
                    placed.nodes.append(PathNode{m.map(n.point), m.map(n.inHandle), m.map(n.outHandle)});
                subpaths.append(std::move(placed));
            }
            drawn = true;
        }
    }
    if (!drawn)
        return std::nullopt;
    auto made = shapeLayer(QStringLiteral("Text"), std::move(subpaths), QRectF(QPointF(left, top), QPointF(right, bottom)));
    if (!made)
        return std::nullopt;
    auto &[layer, shape] = *made;
    // A thousandth of a point is far below anything drawn at any zoom, and the shorter numbers
    // keep a document of outlined pages a fraction of the size.
    for (Subpath &s : shape.subpaths)
        for (PathNode &node : s.nodes)
            for (QPointF *p : {&node.point, &node.inHandle, &node.outHandle})
                *p = QPointF(std::round(p->x() * 1000) / 1000, std::round(p->y() * 1000) / 1000);
    layer->name = layerName(text);
    if (f.mode == 0 || f.mode == 2 || f.mode == 4 || f.mode == 6) {
        shape.fillType = PaintType::solid;
        shape.fill = AnimatableColor(f.fill);
    }
    if (f.mode == 1 || f.mode == 2 || f.mode == 5 || f.mode == 6) {
        shape.strokeEnabled = true;
        shape.stroke = AnimatableColor(f.stroke);
        shape.strokeWidth = AnimatableDouble(f.strokeWidth > 0.01 ? f.strokeWidth : 0.01);
    }
    layer->shape = shape;
    layer->opacity.base = f.opacity;
    layer->blendMode = f.blend;
    return layer;
}

}  // namespace quorl
