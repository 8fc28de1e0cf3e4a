// The tools that add one new shape, path or type layer. Each builds the whole layer first and
// inserts it last, so a bad argument never leaves half a layer behind.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "editor/vector/svg_path_parser.h"
#include "model/text_layout.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;

constexpr RGBA black{0, 0, 0, 1};

Bezier::PathBuilder parsedPath(const QString &d)
{
    try {
        return SVGPath::parseOutline(d);
    } catch (const SVGPath::ParseError &e) {
        throw ToolError(e.description());
    }
}

// The first `count` user-perceived characters, so a name never ends inside an emoji.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

ToolResult addShape(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const std::optional<ShapeType> type = enumFromRaw<ShapeType>(str(c.args, QStringLiteral("type")));
    if (!type || *type == ShapeType::path)
        throw ToolError(QStringLiteral("type must be rectangle, ellipse, star or polygon"));
    const double x = num(c.args, QStringLiteral("x"));
    const double y = num(c.args, QStringLiteral("y"));
    const double width = std::fabs(num(c.args, QStringLiteral("width")));
    const double height = std::fabs(num(c.args, QStringLiteral("height")));

    const QPointF centre(x + width / 2, y + height / 2);
    // Finite edges and sizes can still sum past a double, and a file cannot hold that position.
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        throw ToolError(QStringLiteral("The shape is too large to place; use a smaller x, y, width or height."));
    Layer layer = m.newLayer(shapeTypeLabel(*type), LayerKind::shape);
    layer->transform.position.base = centre;
    ShapeContent shape;
    shape.type = *type;
    shape.setSize(AnimatableSize(QSizeF(width, height)));
    shape.fillType = m.fillColor() ? PaintType::solid : PaintType::none;
    shape.fill = AnimatableColor(m.fillColor().value_or(black));
    layer->shape = shape;

    applyProps(layer, c.args, m, std::nullopt);
    return insert(layer, c.args, m);
}

ToolResult addPath(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const Bezier::PathBuilder outline = parsedPath(str(c.args, QStringLiteral("d")));
    const QList<Subpath> subpaths = outline.subpaths();
    if (subpaths.isEmpty())
        throw ToolError(QStringLiteral("The path is empty."));
    // The curve's own extent: handles that stick out do not move the centre.
    const QPointF centre = outline.painterPath().boundingRect().center();
    const QList<Subpath> local = Bezier::transform(subpaths, QTransform::fromTranslate(-centre.x(), -centre.y()));
    if (!allFinite(local) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        throw ToolError(QStringLiteral("d has points too far away to store."));

    Layer layer = m.newLayer(QStringLiteral("Path"), LayerKind::shape);
    layer->transform.position.base = centre;
    ShapeContent shape;
    shape.type = ShapeType::path;
    shape.subpaths = local;
    const QJsonValue evenOdd = c.args.value(QStringLiteral("even_odd"));
    shape.evenOdd = evenOdd.isBool() && evenOdd.toBool();
    // An open outline reads as a line: stroked, not filled.
    const bool open = std::any_of(local.cbegin(), local.cend(), [](const Subpath &s) { return !s.closed; });
    shape.fillType = open ? PaintType::none : PaintType::solid;
    shape.strokeEnabled = open;
    shape.strokeWidth = AnimatableDouble(open ? 2.0 : 1.0);
    layer->shape = shape;

    applyProps(layer, c.args, m, std::nullopt);
    return insert(layer, c.args, m);
}

ToolResult addText(const ToolCall &c)
{
    EditorModel &m = *c.model;
    Layer layer = m.newLayer(QStringLiteral("Type"), LayerKind::text);
    TextContent content;
    content.string = str(c.args, QStringLiteral("text"));
    if (!textFitsLayer(content.string))
        throw ToolError(QStringLiteral("The text is too long: %1.").arg(textTooLongMessage(content.string)));
    content.color = AnimatableColor(m.fillColor().value_or(black));
    const QuorlDocument &doc = m.document();
    content.fontSize = AnimatableDouble(std::max(1.0, std::round(std::min(doc.width, doc.height) / 14)));
    layer->text = content;
    layer->name = leadingCharacters(content.string, 24).replace(u'\n', u' ');

    applyProps(layer, c.args, m, std::nullopt);
    const QSizeF block = TextLayout(*layer->text, c.time, 1.0).size();
    const double x = num(c.args, QStringLiteral("x"));
    const double y = num(c.args, QStringLiteral("y"));
    const QPointF centre(x + block.width() / 2, y + block.height() / 2);
    // A size so large that the block overflows would store a position no file can hold.
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        throw ToolError(QStringLiteral("The text is too large to place; use a smaller font_size or line_height."));
    layer->transform.position.base = centre;
    return insert(layer, c.args, m);
}

}  // namespace

void addCreationTools(ToolTable &table)
{
    table.insert(QStringLiteral("add_shape"), {&addShape, nullptr});
    table.insert(QStringLiteral("add_path"), {&addPath, nullptr});
    table.insert(QStringLiteral("add_text"), {&addText, nullptr});
}

}  // namespace quorl
