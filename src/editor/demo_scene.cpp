/*
 * Builds a five-second animated poster in code and opens it in the editor as a new, unsaved
 * document. Small helpers each turn a few numbers into a layer with its entrance keyframes and,
 * except for the single arcs, an exit transition; make() places the results on a 1080 by 1350
 * page, and newDemo() hands that document to the model before resetting the editing state.
 * Positions are absolute page coordinates, with y growing downwards, and times are seconds from
 * the start.
 */
#include "editor/demo_scene.h"

#include "editor/editor_model.h"
#include "model/text_layout.h"

namespace quorl {

namespace {

constexpr RGBA ink{20 / 255.0, 21 / 255.0, 19 / 255.0, 1};
constexpr RGBA red{229 / 255.0, 53 / 255.0, 43 / 255.0, 1};
constexpr RGBA grey{136 / 255.0, 145 / 255.0, 132 / 255.0, 1};
constexpr RGBA paper{244 / 255.0, 243 / 255.0, 238 / 255.0, 1};
// Every layer ends here, and doc.duration in make() repeats the 5 as its own literal, so the two
// must change together.
constexpr double outTime = 5;
// Shared by the four arcs and the Disc, which keeps them concentric.
const QPointF arcCentre{700, 590};

Layer makeLayer(LayerKind kind, const QString &name, QPointF position, Transition exit)
{
    Layer l(kind, name);
    l->outTime = outTime;
    l->transform.position = AnimatablePoint(position);
    l->transitionOut = exit;
    return l;
}

// A stroked, unfilled circle that draws itself on by moving its trim end from 0 to trimEnd over
// 1.4 seconds. It gets no exit of its own: the group holding the arcs fades them out together.
Layer arc(const QString &name, double diameter, double rotation, double trimEnd, double start)
{
    Layer l(LayerKind::shape, name);
    l->outTime = outTime;
    l->transform.position = AnimatablePoint(arcCentre);
    l->transform.rotation = AnimatableDouble(rotation);
    ShapeContent s;
    s.type = ShapeType::ellipse;
    s.setSize(AnimatableSize(QSizeF(diameter, diameter)));
    s.fillType = PaintType::none;
    s.strokeEnabled = true;
    s.stroke = AnimatableColor(ink);
    s.strokeWidth = AnimatableDouble(46.0);
    s.cap = LineCap::butt;
    s.join = LineJoin::miter;
    s.setTrimStart(AnimatableDouble(0.0));
    // Set before the keyframes below, because assigning a fresh value after them would replace
    // them. It equals the last key.
    s.setTrimEnd(AnimatableDouble(trimEnd));
    // The end time is computed, not written: 0.15 + 1.4 stays 1.5499999999999998.
    s.edit().trimEnd.keyframes = {{start, 0.0, Easing::easeInOut}, {start + 1.4, trimEnd, Easing::easeInOut}};
    l->shape = s;
    return l;
}

Layer shape(const QString &name, ShapeType type, QSizeF size, RGBA fill, QPointF position,
            QList<Keyframe<QSizeF>> scaleKeys, Transition exit)
{
    Layer l = makeLayer(LayerKind::shape, name, position, exit);
    ShapeContent s;
    s.type = type;
    s.setSize(AnimatableSize(size));
    s.fillType = PaintType::solid;
    s.fill = AnimatableColor(fill);
    l->shape = s;
    l->transform.scale.edit().keyframes = std::move(scaleKeys);
    return l;
}

// make() fills this by position, so reordering the fields, many of them doubles, would still
// compile but swap values silently.
struct TextBlock {
    QString name;
    QString string;
    QString fontName;
    double fontSize;
    RGBA color;
    double tracking;
    double lineHeight;
    QPointF topLeft;
    // Keyframe times as written (not computed), so 1.4 + 0.6 is stored as 2.0 exactly.
    double start;
    double opacityEnd;
    double positionEnd;
    Transition exit;
};

// Text blocks are drawn centred on the layer origin, so the position that puts the block's
// top-left corner at a given point depends on the measured block size.
Layer text(const TextBlock &block)
{
    TextContent c;
    c.string = block.string;
    c.fontName = block.fontName;
    c.fontSize = AnimatableDouble(block.fontSize);
    c.color = AnimatableColor(block.color);
    c.tracking = AnimatableDouble(block.tracking);
    c.lineHeight = block.lineHeight;
    c.alignment = TextAlign::left;

    // Measured only once the string, font, size, tracking and line height are set, since they
    // decide the block's size. A block 400 by 300 with its corner at (52, 1030) gets its centre at
    // (252, 1180).
    const QSizeF size = TextLayout(c, 0, 1).size();
    const QPointF p(block.topLeft.x() + size.width() / 2, block.topLeft.y() + size.height() / 2);

    Layer l = makeLayer(LayerKind::text, block.name, p, block.exit);
    l->text = c;
    l->opacity.keyframes = {{block.start, 0.0, Easing::easeOut}, {block.opacityEnd, 1.0, Easing::easeInOut}};
    // The block rises 24 units into place and, with the times make() passes, settles 0.2 seconds
    // after it is fully opaque.
    l->transform.position.keyframes = {{block.start, p + QPointF(0, 24), Easing::easeOut},
                                       {block.positionEnd, p, Easing::easeInOut}};
    return l;
}

}  // namespace

QuorlDocument DemoScene::make()
{
    QuorlDocument doc;
    doc.setBackground(paper);

    // The group stays at the origin so that its children's arcCentre is the same page point as the
    // Disc's.
    Layer arcs = makeLayer(LayerKind::group, QStringLiteral("Arcs"), QPointF(0, 0), {TransitionKind::fade, 0.7});
    // Diameters step by 150, so radii differ by 75 and strokes 46 wide leave gaps of 29. Starts
    // are 0.15 apart; the last arc finishes at 1.85.
    arcs->children = {
        arc(QStringLiteral("Arc 1"), 760, 150, 0.62, 0),
        arc(QStringLiteral("Arc 2"), 610, 205, 0.48, 0.15),
        arc(QStringLiteral("Arc 3"), 460, 120, 0.71, 0.3),
        arc(QStringLiteral("Arc 4"), 310, 250, 0.55, 0.45),
    };

    const Layer disc = shape(QStringLiteral("Disc"), ShapeType::ellipse, QSizeF(150, 150), red, arcCentre,
                             {{1.0, QSizeF(0, 0), Easing::overshoot}, {1.6, QSizeF(1, 1), Easing::easeInOut}},
                             {TransitionKind::pop, 0.5});
    // The width is the page less its two margins, 1080 - 2 × 64 = 952, centred on x = 540. Only
    // the x scale is animated, so the line keeps its thickness of 3 while it widens.
    const Layer rule = shape(QStringLiteral("Rule"), ShapeType::rectangle, QSizeF(952, 3), ink, QPointF(540, 1012),
                             {{1.2, QSizeF(0, 1), Easing::easeOut}, {2.2, QSizeF(1, 1), Easing::easeInOut}},
                             {TransitionKind::fade, 0.4});

    const QString helvetica = QStringLiteral("HelveticaNeue");
    const Transition metaExit{TransitionKind::fade, 0.35};
    const Layer title = text({QStringLiteral("Title"), QStringLiteral("Quorl"), QStringLiteral("HelveticaNeue-Bold"),
                              250, ink, -10, 1.15, QPointF(52, 1030), 1.4, 2.0, 2.2, {TransitionKind::below, 0.6}});
    const Layer meta1 = text({QStringLiteral("Meta 1"), QStringLiteral("Shapes, type and time\nin one document"),
                              QStringLiteral("HelveticaNeue-Medium"), 24, ink, 0, 1.3, QPointF(64, 70), 1.8, 2.4, 2.6,
                              metaExit});
    const Layer meta2 = text({QStringLiteral("Meta 2"), QStringLiteral("N° 01\n2026"), helvetica, 24, ink, 0, 1.3,
                              QPointF(380, 70), 1.9, 2.5, 2.7, metaExit});
    const Layer meta3 = text({QStringLiteral("Meta 3"), QStringLiteral("Grid 6 × 64\nHelvetica Neue"), helvetica, 24,
                              grey, 0, 1.3, QPointF(696, 70), 2.0, 2.6, 2.8, metaExit});

    doc.layers() = {arcs, disc, rule, title, meta1, meta2, meta3};

    doc.width = 1080;
    doc.height = 1350;
    doc.duration = 5;
    doc.grid = LayoutGrid{.visible = false, .columns = 6, .gutter = 20, .margin = 64, .baseline = 0};
    return doc;
}

// The time set below must stay past the last entrance key, now Meta 3's at 2.8, or the design view
// opens on a half-built poster.
void EditorModel::newDemo()
{
    setDocument(DemoScene::make());
    setFileURL(std::nullopt);
    resetState();  // stops playback, forgets history, selection and the imported name
    // Ready at the end of the build-up for when the user switches to motion.
    setCurrentTime(3);
    setMode(WorkspaceMode::design);
}

}  // namespace quorl
