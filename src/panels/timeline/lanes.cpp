/*
 * Draws the timeline rows for an animated parameter, the artboard spans and the soundtrack, and
 * turns mouse input on them into edits of the model. Each lane maps a point to one of its parts in
 * hitTest(), which presses, tooltips and context menus share, with times measured from the end of
 * the header at pps_ pixels per unit. Scrubbing a number and dragging a span or the sound begin
 * once the pointer has passed a threshold, and then work from the value held at the start and the
 * whole distance. The menus built here open without blocking, so their actions hold the model
 * through a QPointer.
 */
#include "panels/timeline/lanes.h"

#include "editor/editor_model.h"
#include "panels/timeline/timeline_rows.h"
#include "sound/waveform.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/menu_text.h"
#include "widgets/swatch.h"
#include "widgets/swiss_slider.h"
#include "widgets/theme.h"
#include "widgets/value_math.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorl {

namespace {

// Marks the current choice in the easing and fade menus.
QIcon checkmark() { return Icons::icon(u"checkmark", 10, Swiss::ink); }

}  // namespace

// ---- scrub number ---------------------------------------------------------------------------------------

ScrubNumber::ScrubNumber(const TimelineParam::NumberField &field, Binding<double> value, QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to change — records a keyframe at the playhead. Shift: faster, Alt (or Ctrl+Alt "
                              "where the window manager takes Alt-drag): finer. Double-click to type."));
    setField(field, std::move(value));
}

// Replaces the field and its binding together and reads the value at once, so that the text and
// the size hint are right before the next paint. An empty binding shows 0.
void ScrubNumber::setField(const TimelineParam::NumberField &field, Binding<double> value)
{
    field_ = field;
    value_ = std::move(value);
    shown_ = value_ ? value_.get() : 0;
    updateGeometry();
    update();
}

// Reads the bound value again and returns true only when the text has changed its length, which
// tells ParamLane to lay out its editors anew. Going from "9.5" to "9.6" just repaints; going from
// "9.5" to "10.5" also asks for a new width.
bool ScrubNumber::refresh()
{
    const double v = value_ ? value_.get() : 0;
    // text() formats shown_, so the old text has to be taken before shown_ is overwritten.
    const QString before = text();
    shown_ = v;
    const QString after = text();
    if (after == before)
        return false;
    update();
    if (before.size() == after.size())
        return false;  // figures are tabular: same length, same width
    updateGeometry();
    return true;
}

QString ScrubNumber::text() const { return TimelineMath::scrubText(shown_, field_.decimals) + field_.unit; }

// Has to measure with the fonts that paintEvent() draws with, 9.5 for the label and 11 for the
// number, or the text and the width reserved for it drift apart.
QSize ScrubNumber::sizeHint() const
{
    const QFontMetrics label(Swiss::font(9.5));
    const QFontMetrics number(Swiss::font(11));
    int w = number.horizontalAdvance(text());
    if (!field_.label.isEmpty())
        w += label.horizontalAdvance(field_.label) + 1;
    return QSize(std::max(w, editor_ ? 44 : 0) + 1, 18);
}

void ScrubNumber::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    double x = 0;
    const double base = height() / 2.0 + 4;
    if (!field_.label.isEmpty()) {
        painter.setFont(Swiss::font(9.5));
        painter.setPen(Swiss::quiet);
        painter.drawText(QPointF(0, base), field_.label);
        x += QFontMetricsF(painter.font()).horizontalAdvance(field_.label) + 1;
    }
    // The line edit stands where the number would be, so only the label is painted while it is
    // open.
    if (editor_)
        return;
    painter.setFont(Swiss::font(11));
    painter.setPen(dragStart_ ? Swiss::red : Swiss::ink);
    const QString shown = text();
    painter.drawText(QPointF(x, base), shown);
    const double w = QFontMetricsF(painter.font()).horizontalAdvance(shown);
    painter.fillRect(QRectF(x, base + 2, w, 1), Swiss::rule2);
}

// Only notes where the press was. The value is first touched in mouseMoveEvent() past the
// threshold, so a plain click or a double-click changes nothing.
void ScrubNumber::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !editor_)
        press_ = event->position();
}

void ScrubNumber::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_ || !value_)
        return;
    const QPointF travel = event->position() - *press_;
    // The threshold counts travel in both directions while the value follows x alone, so a
    // vertical pull starts a drag too, with next to no change.
    if (!dragStart_) {
        if (std::hypot(travel.x(), travel.y()) < TimelineMath::scrubThreshold)
            return;
        // Kept for the whole drag: from the first move on the binding returns the changed value,
        // and adding the full travel to that would count the same distance again and again.
        dragStart_ = value_.get();
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const double factor = TimelineMath::scrubFactor(mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ShiftModifier));
    value_.set(TimelineMath::scrubValue(*dragStart_, travel.x(), field_.step, field_.decimals, factor, field_.range));
    refresh();
    // refresh() repaints only when the text changed; this also brings the drag colour when the
    // first step leaves the text as it was.
    update();
}

void ScrubNumber::mouseReleaseEvent(QMouseEvent *)
{
    press_.reset();
    if (dragStart_) {
        dragStart_.reset();
        update();
    }
}

void ScrubNumber::mouseDoubleClickEvent(QMouseEvent *)
{
    if (editor_)
        return;
    // No press may stay pending while the editor is open, or a mouse move would scrub the value
    // beneath the text being typed.
    press_.reset();
    dragStart_.reset();
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setFont(Swiss::font(11));
    // The number alone, without the unit that text() appends, as this is what parseNumber() gets
    // back.
    editor_->setText(formatNumber(shown_, field_.decimals));
    const int labelWidth =
        field_.label.isEmpty() ? 0 : QFontMetrics(Swiss::font(9.5)).horizontalAdvance(field_.label) + 1;
    editor_->setGeometry(labelWidth, 0, 44, height());
    connect(editor_, &QLineEdit::editingFinished, this, &ScrubNumber::commitText);
    updateGeometry();
    editor_->show();
    editor_->setFocus();
    editor_->selectAll();
    update();
}

// Return and loss of focus both emit editingFinished, and hiding the field takes its focus away,
// so this can be entered a second time for one edit. editor_ is cleared before the field is
// hidden, which makes the second call return at once.
void ScrubNumber::commitText()
{
    if (!editor_)
        return;
    QLineEdit *field = editor_;
    editor_ = nullptr;
    // Text that does not parse gives nullopt; the bound value then stays as it was and refresh()
    // shows it again.
    const std::optional<double> v = parseNumber(field->text());
    field->hide();
    // Not deleted directly, because this slot runs inside a signal of that very field.
    field->deleteLater();
    // Typed values are stored as typed: neither clamped nor rounded.
    if (v && value_)
        value_.set(*v);
    // Reads back what the binding now returns, which is what the row shows from here on.
    refresh();
    updateGeometry();
    update();
}

// ---- parameter row ----------------------------------------------------------------------------------------

namespace {

// The key buttons begin this far into the header; the editors end headerTrailing before its right
// edge.
constexpr double headerInset = 40;
constexpr double headerTrailing = 12;
// Side of the square around a key that takes the pointer: 6 pixels each way from its centre.
constexpr double diamondBox = 12;

}  // namespace

ParamLane::ParamLane(EditorModel &model, const Layer &layer, const TimelineParam &param, QWidget *parent)
    : TrackLane(model, parent), layer_(layer), param_(param)
{
    buildEditor();
    shownState_ = playheadState();
}

// Keeps the editors when the new parameter needs the same kind and number of them, and builds new
// ones otherwise, for example when one number field becomes two. Kept editors are refreshed but
// not rebound: they go on using the layer id and the accessors they were built with.
void ParamLane::setRow(const Layer &layer, const TimelineParam &param)
{
    // Worked out while param_ still holds the old parameter, since it compares the two.
    const bool sameEditor = param.numbers() ? (param_.numbers() && param_.numbers()->size() == param.numbers()->size())
                                            : param_.color() != nullptr;
    layer_ = layer;
    param_ = param;
    if (sameEditor) {
        for (ScrubNumber *f : std::as_const(fields_))
            f->refresh();
        if (swatch_)
            swatch_->refresh();
    } else {
        // Reached by number rows and colour rows alike: deleting an empty list or a null swatch
        // does nothing. The pointers are cleared because buildEditor() appends to fields_ and
        // layoutEditor() looks at swatch_ first.
        qDeleteAll(fields_);
        fields_.clear();
        delete swatch_;
        swatch_ = nullptr;
        buildEditor();
    }
    // Needed for kept editors as well, since a refreshed number may have changed its width.
    layoutEditor();
    shownState_ = playheadState();
    update();
}

// The setters of the row's editors end up here. The playhead is read at the time of the edit, not
// when the editor was built, so the change lands where the playhead is now. The key passed along
// is the same for each edit of one parameter.
void ParamLane::edit(const std::function<void(Layer &, double)> &change)
{
    const double t = model().playhead();
    model().updateLayer(layer_->id, QStringLiteral("tl-") + param_.id, true, [&](Layer &l) { change(l, t); });
}

void ParamLane::buildEditor()
{
    const QUuid id = layer_->id;
    if (const QList<TimelineParam::NumberField> *numbers = param_.numbers()) {
        for (qsizetype i = 0; i < numbers->size(); ++i) {
            const TimelineParam::NumberField &field = (*numbers)[i];
            // The accessors and the id are captured by copy, so they outlast a later setRow() that
            // overwrites param_. The layer is looked up by id at each read, because the one stored
            // in the row may be behind the model; a layer that has gone reads as 0.
            Binding<double> binding{
                [this, id, get = field.get] {
                    const std::optional<Layer> live = model().layer(id);
                    return live ? get(*live, model().playhead()) : 0.0;
                },
                [this, set = field.set](const double &v) { edit([&](Layer &l, double t) { set(l, v, t); }); }};
            auto *scrub = new ScrubNumber(field, std::move(binding), this);
            scrub->show();
            fields_.append(scrub);
        }
    } else if (const TimelineParam::ColorEditor *color = param_.color()) {
        Binding<OptionalColor> binding{
            [this, id, get = color->get]() -> OptionalColor {
                const std::optional<Layer> live = model().layer(id);
                return live ? OptionalColor(get(*live, model().playhead())) : std::nullopt;
            },
            [this, set = color->set](const OptionalColor &c) {
                // A cleared colour is ignored, as the parameter's setter takes an actual colour.
                if (c)
                    edit([&](Layer &l, double t) { set(l, *c, t); });
            }};
        swatch_ = new Swatch(std::move(binding), 12, false, this);
        swatch_->show();
    }
    layoutEditor();
}

// Places the number fields from right to left, so the last one ends 12 before the edge of the
// header and the name gets what remains. With fields 30 and 40 wide, the second starts at header -
// 52 and the first runs from header - 90 to header - 60, leaving a gap of 8.
void ParamLane::layoutEditor()
{
    double right = header - headerTrailing;
    const int top = int(height / 2);
    if (swatch_) {
        swatch_->setGeometry(int(right - 12), top - 6, 12, 12);
        return;
    }
    for (qsizetype i = fields_.size() - 1; i >= 0; --i) {
        const QSize size = fields_[i]->sizeHint();
        right -= size.width();
        fields_[i]->setGeometry(int(right), top - size.height() / 2, size.width(), size.height());
        right -= 8;
    }
}

void ParamLane::resizeEvent(QResizeEvent *) { layoutEditor(); }

// Sums up what the playhead changes in the look of the row: whether there is a key before it,
// after it or under it. playheadMoved() compares two of these strings and repaints only on a
// difference, so the row stays still while the playhead crosses the open stretch between two keys.
QString ParamLane::playheadState() const
{
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, model().playhead());
    QString state = QStringLiteral("%1 %2 %3").arg(n.previous.has_value()).arg(n.next.has_value()).arg(n.onKey);
    // The key's own time is part of the state, because a jump straight from one key to another can
    // leave the three flags equal while a different diamond has to be highlighted.
    for (double t : param_.times)
        if (std::abs(model().playhead() - t) < keyframeTolerance)
            state += QString::number(t);
    return state;
}

// Called as the playhead moves, so it does as little as it can: numbers are read again, the row is
// repainted only when playheadState() differs, and the layout runs only when a number changed its
// width.
void ParamLane::playheadMoved()
{
    bool resized = false;
    // A field being dragged or typed in is left alone; a refresh could change its width and shift
    // it under the pointer.
    for (ScrubNumber *f : std::as_const(fields_))
        if (!f->isDragging() && !f->isEditing())
            resized |= f->refresh();
    if (swatch_ && !swatch_->isEditing())
        swatch_->refresh();
    if (const QString state = playheadState(); state != shownState_) {
        shownState_ = state;
        update();
    }
    if (resized)
        layoutEditor();
}

// The three buttons lie side by side without gaps, from 40 to 52, 52 to 66 and 66 to 78, each 18
// high around the middle. Keys and segments have no fixed place and give an empty rect; hitTest()
// works them out from the times.
QRectF ParamLane::partRect(Part part) const
{
    const double mid = height / 2;
    switch (part) {
    case Part::previous: return QRectF(headerInset, mid - 9, 12, 18);
    case Part::toggle: return QRectF(headerInset + 12, mid - 9, 14, 18);
    case Part::next: return QRectF(headerInset + 26, mid - 9, 12, 18);
    default: return {};
    }
}

// The order decides between overlapping parts: header buttons first, then keys, then segments. A
// key's box covers the ends of the segments beside it, so with segments first a key would be hard
// to grab.
ParamLane::Hit ParamLane::hitTest(QPointF p) const
{
    for (Part part : {Part::previous, Part::toggle, Part::next})
        if (partRect(part).contains(p))
            return {part, 0};
    // The same 2 pixels are cut off at top and bottom in paintEvent(), so nothing can be hit where
    // nothing is drawn.
    if (!trackRect().adjusted(0, 2, 0, -2).contains(p))
        return {};
    const double x = p.x() - header;
    // From the last key back, since paintEvent() draws later keys over earlier ones. At 100 pixels
    // per unit a key at 1.5 is hit for x from 144 to 156.
    for (qsizetype i = param_.times.size() - 1; i >= 0; --i)
        if (std::abs(x - param_.times[i] * pps_) <= diamondBox / 2 && std::abs(p.y() - height / 2) <= diamondBox / 2)
            return {Part::diamond, i};
    // A segment has the index of the key it starts from, so there is one fewer than there are keys
    // and none for a single key.
    for (qsizetype i = 0; i + 1 < param_.times.size(); ++i) {
        const TimelineMath::EaseSegmentGeometry g = TimelineMath::easeSegment(param_.times[i], param_.times[i + 1], pps_);
        if (x >= g.x && x < g.x + g.width && std::abs(p.y() - height / 2) <= 8)
            return {Part::segment, i};
    }
    return {};
}

// The easing of a segment is looked up by the time of the key it starts from, with easeInOut when
// none is found. `index` has to be a valid index into param_.times.
Easing ParamLane::segmentEasing(qsizetype index) const
{
    return layer_.easing(param_.times[index], param_.id).value_or(Easing::easeInOut);
}

void ParamLane::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double playhead = model().playhead();
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, playhead);
    const bool keyed = !param_.times.isEmpty();
    // Skipped when the area to repaint begins beyond the header.
    if (event->rect().left() < header) {

        Icons::paint(painter, u"chevron.left", partRect(Part::previous), 7, n.previous ? Swiss::ink : Swiss::rule2, 1.5);
        Icons::paint(painter, u"chevron.right", partRect(Part::next), 7, n.next ? Swiss::ink : Swiss::rule2, 1.5);
        {
            const QPointF c = partRect(Part::toggle).center();
            // Half the diagonal of a square with sides of 6, about 4.24: the diamond is that
            // square standing on a corner.
            const double r = 6 / std::sqrt(2.0);
            QPainterPath diamond;
            diamond.moveTo(c.x(), c.y() - r);
            diamond.lineTo(c.x() + r, c.y());
            diamond.lineTo(c.x(), c.y() + r);
            diamond.lineTo(c.x() - r, c.y());
            diamond.closeSubpath();
            // Red with a key under the playhead, solid with keys elsewhere, an outline when the
            // parameter has none yet.
            if (n.onKey)
                painter.fillPath(diamond, Swiss::red);
            else if (keyed)
                painter.fillPath(diamond, Swiss::ink);
            else
                painter.strokePath(diamond, QPen(Swiss::quiet, 1));
        }
        painter.setFont(Swiss::font(11));
        painter.setPen(keyed ? Swiss::ink : Swiss::sub);
        const double nameX = partRect(Part::next).right() + 6;
        // The name gets the room left of the leftmost editor. Wide editors can reach past nameX,
        // so the width is held at 0 or above.
        double editorLeft = header - headerTrailing;
        for (ScrubNumber *f : std::as_const(fields_))
            editorLeft = std::min(editorLeft, double(f->x()));
        if (swatch_)
            editorLeft = swatch_->x();
        painter.drawText(QRectF(nameX, 0, std::max(0.0, editorLeft - 6 - nameX), height), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(param_.name, Qt::ElideRight, int(std::max(0.0, editorLeft - 6 - nameX))));
    }

    painter.save();
    painter.setClipRect(trackRect().adjusted(0, 2, 0, -2));
    // From here on x 0 is the end of the header and a time t lies at t * pps_, the same measure
    // hitTest() gets by subtracting header.
    painter.translate(header, 0);
    for (qsizetype i = 0; i + 1 < param_.times.size(); ++i) {
        const TimelineMath::EaseSegmentGeometry g = TimelineMath::easeSegment(param_.times[i], param_.times[i + 1], pps_);
        // Relies on param_.times being in ascending order: once a segment starts beyond the track,
        // so do those after it.
        if (g.x > trackWidth_)
            break;
        paintEaseCurve(painter, QRectF(g.x, height / 2 - 8, g.width, 16), segmentEasing(i),
                       hoverSegment_ == i ? Swiss::ink : Swiss::quiet);
    }
    // After the curves, so that the diamonds lie on top of their ends.
    for (double t : param_.times)
        paintDiamond(painter, QPointF(t * pps_, height / 2), diamondColor(std::abs(playhead - t) < keyframeTolerance, false));
    painter.restore();
    paintBottomRule(painter, Swiss::rule, 0.5);
}

void ParamLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position());
    const double t = model().playhead();
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, t);
    switch (hit.part) {
    case Part::previous:
        if (n.previous)
            model().seek(*n.previous);
        break;
    case Part::next:
        if (n.next)
            model().seek(*n.next);
        break;
    case Part::toggle: {
        // Called through a copy, so the running function does not depend on param_ staying as it
        // is during the update.
        const auto toggle = param_.toggle;
        model().updateLayer(layer_->id, std::nullopt, true, [&](Layer &l) { toggle(l, t); });
        break;
    }
    case Part::diamond:
        // A press on a key sets up the drag at once, even if it turns out to be a click.
        // mouseMoveEvent() feeds it positions and mouseReleaseEvent() finishes it, with or without
        // a move in between.
        keyDrag_.emplace(model(), layer_, param_.times[hit.index], param_.id, event->position().x());
        break;
    case Part::segment:
        if (QMenu *menu = easingMenu(hit.index))
            menu->popup(mapToGlobal(event->position().toPoint()));
        break;
    case Part::none: break;
    }
}

// Builds the menu for the segment that starts at key `index`, with a check mark at its present
// easing. What the actions need is copied out of the row first, because the row may show something
// else by the time one is chosen.
QMenu *ParamLane::easingMenu(qsizetype index)
{
    auto *menu = new QMenu(this);
    // popup() returns at once and the pointer is not kept, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Easing current = segmentEasing(index);
    const double from = param_.times[index];
    const QString track = param_.id;
    const QUuid id = layer_->id;
    // Becomes null when the model is destroyed, and the actions then do nothing.
    QPointer<EditorModel> m(&model());
    // Runs through the Easing values 0 to 6; an easing added after them appears here only if this
    // bound grows with it.
    for (int i = 0; i < 7; ++i) {
        const auto e = Easing(i);
        QAction *a = addMenuItem(menu, TimelineMath::easingName(e));
        if (e == current)
            a->setIcon(checkmark());
        connect(a, &QAction::triggered, menu, [m, id, from, track, e] {
            if (m)
                m->updateLayer(id, std::nullopt, true, [&](Layer &l) { l.apply(TrackOp::setEasing(from, e), track); });
        });
    }
    return menu;
}

void ParamLane::mouseMoveEvent(QMouseEvent *event)
{
    if (keyDrag_) {
        keyDrag_->moveTo(event->position().x(), pps_);
        return;
    }
    const Hit hit = hitTest(event->position());
    const std::optional<qsizetype> hover = hit.part == Part::segment ? std::optional<qsizetype>(hit.index) : std::nullopt;
    // Moves within one segment change nothing, so a repaint is asked for only when another
    // segment, or none, is under the pointer.
    if (hover != hoverSegment_) {
        hoverSegment_ = hover;
        update();
    }
}

void ParamLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !keyDrag_)
        return;
    // Copied out and cleared before finish(), so that whatever finish() sets off finds the lane
    // with no drag running.
    KeyframeDrag drag = *keyDrag_;
    keyDrag_.reset();
    drag.finish();
}

void ParamLane::leaveEvent(QEvent *)
{
    if (hoverSegment_) {
        hoverSegment_.reset();
        update();
    }
}

void ParamLane::contextMenuEvent(QContextMenuEvent *event)
{
    const Hit hit = hitTest(event->pos());
    if (hit.part == Part::diamond)
        keyframeMenu(model(), layer_, param_.times[hit.index], param_.id, this)->popup(event->globalPos());
}

QString ParamLane::toolTipAt(QPointF p) const
{
    const Hit hit = hitTest(p);
    switch (hit.part) {
    case Part::previous: return QStringLiteral("Previous keyframe");
    case Part::next: return QStringLiteral("Next keyframe");
    case Part::toggle:
        return TimelineMath::keyNeighbours(param_.times, model().playhead()).onKey ? QStringLiteral("Remove keyframe")
                                                                                   : QStringLiteral("Add keyframe at playhead");
    case Part::diamond: return QStringLiteral("Click to jump · drag to retime · right-click for easing");
    case Part::segment:
        return TimelineMath::easingName(segmentEasing(hit.index)) +
               QStringLiteral(" — click to change the easing between these keyframes");
    case Part::none: break;
    }
    return {};
}

// ---- artboard spans ---------------------------------------------------------------------------------------

namespace {

constexpr double spanBarHeight = 18;

// The bar of one artboard in track pixels. It carries the id because its index in the list is not
// the artboard's index in the document.
struct SpanBox {
    QUuid id;
    double x = 0, w = 3;
};

// Artboards without a span are left out, and a bar is at least 3 wide so that it can still be seen
// and grabbed. At 50 pixels per unit a span from 2 to 2.02 starts at 100 and would be 1 wide, so
// it gets 3.
QList<SpanBox> spanBoxes(const QuorlDocument &d, double pps)
{
    QList<SpanBox> boxes;
    for (const Artboard &a : d.artboards)
        if (a.span)
            boxes.append({a.id, a.span->start * pps, std::max((a.span->end - a.span->start) * pps, 3.0)});
    return boxes;
}

bool anySpan(const QuorlDocument &d)
{
    return std::any_of(d.artboards.begin(), d.artboards.end(), [](const Artboard &a) { return a.span.has_value(); });
}

}  // namespace

ArtboardLane::ArtboardLane(EditorModel &model, QWidget *parent) : TrackLane(model, parent)
{
    sequence_ = new TextButton(QStringLiteral("Sequence"), Swiss::sub, this);
    sequence_->setToolTip(QStringLiteral("Lay all artboards end to end in the motion"));
    // The constructor's parameter hides the method of the same name, hence this->model().
    connect(sequence_, &QAbstractButton::clicked, this, [this] { this->model().sequenceArtboards(); });
    refresh();
}

// Has to run after spans were added or removed: Sequence is offered only as long as no artboard
// has a span.
void ArtboardLane::refresh()
{
    sequence_->setVisible(!anySpan(model().document()));
    update();
}

void ArtboardLane::resizeEvent(QResizeEvent *)
{
    const QSize s = sequence_->sizeHint();
    sequence_->setGeometry(int(header - 8 - s.width()), int(height - s.height()) / 2, s.width(), s.height());
}

std::optional<qsizetype> ArtboardLane::indexOf(const QUuid &id) const { return model().document().artboardIndex(id); }

// Goes from the last bar to the first, as later bars are painted over earlier ones. The ends come
// before the body and reach 3 pixels outside the bar and 5 inside. For a bar from 100 to 200 that
// gives trimStart from 97 to 105, trimEnd from 195 to 203 and the body between. On a narrow bar,
// where the two overlap, the right end wins.
ArtboardLane::Hit ArtboardLane::hitTest(QPointF p) const
{
    if (!trackRect().contains(p))
        return {};
    const double x = p.x() - header;
    const double dy = std::abs(p.y() - height / 2);
    const QList<SpanBox> boxes = spanBoxes(model().document(), pps_);
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        const SpanBox &b = boxes[i];
        if (dy <= 10 && x >= b.x + b.w - 5 && x < b.x + b.w + 3)
            return {Part::trimEnd, b.id};
        if (dy <= 10 && x >= b.x - 3 && x < b.x + 5)
            return {Part::trimStart, b.id};
        if (dy <= spanBarHeight / 2 && x >= b.x && x < b.x + b.w)
            return {Part::body, b.id};
    }
    return {};
}

void ArtboardLane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QuorlDocument &d = model().document();
    Icons::paint(painter, u"rectangle.on.rectangle", QRectF(16, 0, 12, height), 9, Swiss::quiet);
    painter.setFont(Swiss::font(12, QFont::Medium));
    painter.setPen(Swiss::ink);
    painter.drawText(QRectF(56, 0, 150, height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Artboards"));

    painter.save();
    painter.setClipRect(trackRect());
    painter.translate(header, 0);
    if (!anySpan(d)) {
        painter.setFont(Swiss::font(10.5));
        painter.setPen(Swiss::quiet);
        painter.drawText(QRectF(6, 0, 2000, height), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Right-click an artboard in the right panel to place it here, or Sequence them all."));
    }
    const QUuid active = d.activeArtboard().id;
    painter.setFont(Swiss::font(10.5));
    for (const Artboard &a : d.artboards) {
        if (!a.span)
            continue;
        const double x = a.span->start * pps_;
        // The same floor of 3 as in spanBoxes(), which hitTest() relies on; the two have to agree,
        // or a bar is hit where it is not drawn.
        const double w = std::max((a.span->end - a.span->start) * pps_, 3.0);
        const QRectF body(x, (height - spanBarHeight) / 2, w, spanBarHeight);
        const bool isActive = a.id == active;
        painter.fillRect(body, isActive ? Swiss::ink : Swiss::rule);
        painter.save();
        // Keeps a long name inside its bar. It intersects because the default would replace the
        // track's clip and let the bar paint outside the track.
        painter.setClipRect(body, Qt::IntersectClip);
        painter.setPen(isActive ? Swiss::paper : Swiss::ink);
        painter.drawText(body.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, a.name);
        // A line in the paper colour at the right end keeps bars apart that follow each other
        // without a gap.
        painter.fillRect(QRectF(body.right() - 1, body.top(), 1, body.height()), Swiss::paper);
        painter.restore();
    }
    painter.restore();
    paintBottomRule(painter, Swiss::rule);
}

void ArtboardLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position());
    if (hit.part == Part::none)
        return;
    const std::optional<qsizetype> index = indexOf(hit.artboard);
    if (!index)
        return;
    // Holds the artboard as it was at the press; the moves that follow are computed from this span
    // and not from the one already changed in the document.
    press_ = Press{hit.part, model().document().artboards[*index], event->position().x()};
}

void ArtboardLane::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_) {
        const Part part = hitTest(event->position()).part;
        setResizeCursor(part == Part::trimStart || part == Part::trimEnd);
        return;
    }
    const double dx = event->position().x() - press_->x;
    if (!press_->started && std::abs(dx) < TimelineMath::dragThreshold)
        return;
    // Looked up by id at each move, since the artboards may be reordered or removed while the
    // button is down.
    const std::optional<qsizetype> index = indexOf(press_->artboard.id);
    if (!index)
        return;
    // One checkpoint for the whole drag, taken before its first change, so a plain click leaves
    // none.
    if (!press_->started) {
        press_->started = true;
        model().checkpoint();
    }
    if (!press_->artboard.span)
        return;
    const auto mode = press_->part == Part::trimStart ? TimelineMath::ClipDragMode::trimStart
                      : press_->part == Part::trimEnd ? TimelineMath::ClipDragMode::trimEnd
                                                      : TimelineMath::ClipDragMode::move;
    const QuorlDocument &d = model().document();
    // From the span at the press and the full distance, so rounding in one move does not carry
    // over into the next.
    const Artboard result = TimelineMath::spanDrag(press_->artboard, mode, dx, pps_, d.fps, d.duration);
    const qsizetype i = *index;
    model().mutateDocument([&](QuorlDocument &doc) { doc.artboards[i] = result; });
    // Moving a span takes the playhead along to its new start; trimming an end does not seek.
    if (mode == TimelineMath::ClipDragMode::move)
        model().seek(result.span->start);
    else
        model().followPlayhead();
}

void ArtboardLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !press_)
        return;
    const Press press = *press_;
    press_.reset();
    // A press that never passed the threshold was a click, and selects the artboard if it still
    // exists.
    if (!press.started)
        if (const std::optional<qsizetype> index = indexOf(press.artboard.id))
            model().selectArtboard(*index);
    // Reached after a click as well as after a drag: sounding audio is stopped, and during
    // playback a tick follows at once.
    model().audio().stopAll();
    if (model().isPlaying())
        model().tick();
}

// No further move arrives once the pointer is outside, so the resize cursor has to be taken back
// here.
void ArtboardLane::leaveEvent(QEvent *) { setResizeCursor(false); }

void ArtboardLane::contextMenuEvent(QContextMenuEvent *event)
{
    // Only the body opens the menu; a right-click on the strips that trim an end does nothing.
    const Hit hit = hitTest(event->pos());
    if (hit.part != Part::body)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<EditorModel> m(&model());
    const QUuid id = hit.artboard;
    connect(menu->addAction(QStringLiteral("Remove from Timeline")), &QAction::triggered, menu, [m, id] {
        if (!m)
            return;
        // The index is found when the item is chosen, not when the menu opens, because the
        // artboards may have changed order in the meantime. One that has gone is passed over.
        if (const std::optional<qsizetype> index = m->document().artboardIndex(id))
            m->setArtboardSpan(*index, std::nullopt);
    });
    menu->popup(event->globalPos());
}

QString ArtboardLane::toolTipAt(QPointF p) const
{
    const Hit hit = hitTest(p);
    if (hit.part == Part::none)
        return {};
    const std::optional<qsizetype> index = indexOf(hit.artboard);
    return index ? model().document().artboards[*index].name + QStringLiteral(": drag to move it and its animation, drag the ends to trim")
                 : QString();
}

// ---- soundtrack -------------------------------------------------------------------------------------------

void paintSoundtrackBar(QPainter &painter, QSizeF size, const Soundtrack &sound, double duration, double pps,
                        const Waveform *waveform, bool selected)
{
    const double W = size.width(), H = size.height();
    const double len = sound.effectiveDuration();
    // The bar's ends, cut to the area drawn. With start -1, length 5 and 10 pixels per unit in a
    // width of 300, x0 is 0 instead of -10 and x1 is 40.
    const double x0 = std::max(sound.start * pps, 0.0);
    const double x1 = std::min((sound.start + len) * pps, W);
    // Written as a negation so that a NaN from the times ends here too, along with a sound that
    // lies wholly outside.
    if (!(x1 > x0))
        return;
    painter.fillRect(QRectF(x0, 6, x1 - x0, H - 12), Swiss::rule);
    if (waveform && pps > 0) {
        QPainterPath columns;
        const qsizetype count = waveform->peaks.size();
        const float *peaks = waveform->peaks.constData();
        // One column each 1.5 pixels, 1 wide, which leaves a gap of half a pixel. A column shows
        // the highest peak in its slice, so a short loud moment is not lost when zoomed out.
        for (double x = x0; x < x1; x += 1.5) {
            const double t = x / pps;
            // Peaks are counted at 100 per unit of time from the start of the sound. With pps 60,
            // start 1 and x 120, t is 2, `from` is 100 and `to` is 103, so peaks 100 to 102 are
            // read. The + 1 leaves at least one peak when a column covers less than a hundredth.
            const double from = std::trunc((t - sound.start) * 100);
            const double to = std::trunc((t - sound.start + 1.5 / pps) * 100) + 1;
            // Clamped while still a double, since converting one that does not fit the integer is
            // undefined. Columns past the last peak get an empty range and p stays 0.
            const qsizetype i0 = qsizetype(std::clamp(from, 0.0, double(count)));
            const qsizetype i1 = qsizetype(std::clamp(to, 0.0, double(count)));
            float p = 0;
            for (qsizetype i = i0; i < i1; ++i)
                p = std::max(p, peaks[i]);
            // gain() is asked only for times within the motion; beyond its end the plain volume is
            // used.
            const double g = t < duration ? sound.gain(t, duration) : sound.volume;
            const double a = std::max(p * g * (H - 12) * 0.5, 0.5);
            columns.addRect(QRectF(x, H / 2 - a, 1, 2 * a));
        }
        painter.fillPath(columns, sound.muted ? Swiss::quiet : Swiss::ink70);
    }
    // What plays after the end of the motion is veiled, drawn after the waveform so that it dims
    // that too. A sound that starts past the end is veiled from x0 on.
    const double end = duration * pps;
    if (x1 > end) {
        QColor veil = Swiss::paper;
        veil.setAlphaF(0.6);
        const double from = std::max(x0, end);
        painter.fillRect(QRectF(from, 6, x1 - from, H - 12), veil);
    }
    if (selected) {
        painter.setPen(QPen(Swiss::ink, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 wide pen on whole pixels, within the bar.
        painter.drawRect(QRectF(x0 + 0.5, 6.5, (x1 - x0) - 1, (H - 12) - 1));
    }
}

SoundtrackLane::SoundtrackLane(EditorModel &model, QWidget *parent) : TrackLane(model, parent)
{
    // The slider reads from the document and writes to it, with no value kept in the lane. The
    // clamp applies to reading alone: a stored volume above 1 shows as 1 without being altered by
    // that. Without a sound it reads 0.
    volume_ = new SwissSlider(
        {[this] {
             const std::optional<Soundtrack> &s = this->model().document().soundtrack;
             return s ? std::clamp(s->volume, 0.0, 1.0) : 0.0;
         },
         [this](const double &v) {
             TimelineRows::updateSoundtrack(this->model(), QStringLiteral("volume"), true, [v](Soundtrack &s) { s.volume = v; });
         }},
        ValueRange{0, 1}, this);
    volume_->setToolTip(QStringLiteral("Volume"));
    add_ = new TextButton(QStringLiteral("Add Sound…"), Swiss::sub, this);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        if (TimelineHooks::loadSound)
            TimelineHooks::loadSound(this->model());
    });
    // The waveform and the recorder's phase change outside the lane, so both signals ask for a
    // repaint. qOverload picks the update() without arguments.
    connect(&WaveformCache::shared(), &WaveformCache::loaded, this, qOverload<>(&QWidget::update));
    connect(&model.recorder(), &AudioRecorder::phaseChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

bool SoundtrackLane::recordDotFilled() const { return model().recorder().isRecording(); }

// The sound counts as selected only while the model's selection is empty, so its outline gives way
// as soon as something else is selected, even with its own flag still set.
bool SoundtrackLane::selected() const { return model().soundSelected() && model().selection().isEmpty(); }

// Has to run after a sound was added or removed, as the volume slider and the Add Sound button
// take turns in the header. The button is enabled only if a loadSound hook is set.
void SoundtrackLane::refresh()
{
    const bool has = model().document().soundtrack.has_value();
    volume_->setVisible(has);
    volume_->refresh();
    add_->setVisible(!has);
    add_->setEnabled(bool(TimelineHooks::loadSound));
    add_->setToolTip(TimelineHooks::loadSound ? QString() : QStringLiteral("Adding a sound is not available in this build yet."));
    layoutHeader();
    update();
}

// The header parts follow each other from the right: record from header - 28 to header - 8, mute
// from header - 50 to header - 28.
QRectF SoundtrackLane::partRect(Part part) const
{
    const double mid = height / 2;
    const double right = header - 8;
    switch (part) {
    case Part::record: return QRectF(right - 20, mid - 10, 20, 20);
    case Part::mute: return QRectF(right - 20 - 22, mid - 10, 22, 20);
    case Part::clip: {
        const std::optional<Soundtrack> &s = model().document().soundtrack;
        if (!s)
            return {};
        // Not cut to the track, so it can begin under the header or run past the right edge;
        // hitTest() therefore checks trackRect() first. The floor of 3 keeps a very short sound
        // within reach of the pointer.
        return QRectF(header + s->start * pps_, mid - 7, std::max(s->effectiveDuration() * pps_, 3.0), 14);
    }
    case Part::emptyTrack: return trackRect();
    case Part::none: break;
    }
    return {};
}

void SoundtrackLane::layoutHeader()
{
    // The slider hangs on the mute button's rect and ends where that begins, so moving one moves
    // the other.
    const QRectF mute = partRect(Part::mute);
    volume_->setGeometry(int(mute.left() - 56), int(height / 2 - 8), 56, 16);
    const QSize s = add_->sizeHint();
    add_->setGeometry(56, int(height - s.height()) / 2, s.width(), s.height());
}

void SoundtrackLane::resizeEvent(QResizeEvent *) { layoutHeader(); }

// The mute button counts only when there is a sound. Without one the whole track is emptyTrack,
// where a double-click loads a sound; with one, the track beside the clip is none.
SoundtrackLane::Part SoundtrackLane::hitTest(QPointF p) const
{
    const bool has = model().document().soundtrack.has_value();
    if (partRect(Part::record).contains(p))
        return Part::record;
    if (has && partRect(Part::mute).contains(p))
        return Part::mute;
    if (!trackRect().contains(p))
        return Part::none;
    if (!has)
        return Part::emptyTrack;
    return partRect(Part::clip).contains(p) ? Part::clip : Part::none;
}

void SoundtrackLane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    Icons::paint(painter, u"waveform", QRectF(16, 0, 12, height), 9, Swiss::quiet);
    if (sound) {
        painter.setFont(Swiss::font(12));
        painter.setPen(sound->muted ? Swiss::quiet : Swiss::ink);
        // The name ends 8 before the slider, whose place was set by layoutHeader().
        const double right = volume_->x() - 8;
        painter.drawText(QRectF(56, 0, right - 56, height), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(sound->name, Qt::ElideRight, int(right - 56)));
        Icons::paint(painter, sound->muted ? u"speaker.slash" : u"speaker.wave.2", partRect(Part::mute), 10,
                     sound->muted ? Swiss::red : Swiss::ink);
    }
    // Filled while the window's recorder is busy; quiet while recording is unavailable.
    const QRectF record = partRect(Part::record);
    painter.setPen(QPen(TimelineHooks::openRecorder ? Swiss::red : Swiss::rule2, 1));
    painter.setBrush(recordDotFilled() ? QBrush(Swiss::red) : QBrush(Qt::NoBrush));
    painter.drawEllipse(QRectF(record.center().x() - 4, record.center().y() - 4, 8, 8));

    if (sound) {
        painter.save();
        painter.setClipRect(trackRect());
        painter.translate(header, 0);
        // Empty when the cache has no waveform to give; the bar is then drawn without columns, and
        // the loaded signal brings a repaint later. The local copy keeps the waveform alive while
        // the bar is painted from a pointer to it.
        const std::optional<Waveform> waveform = WaveformCache::shared().waveform(sound->playbackPath());
        paintSoundtrackBar(painter, QSizeF(trackWidth_, height), *sound, model().document().duration, pps_,
                           waveform ? &*waveform : nullptr, selected());
        painter.restore();
    }
    paintBottomRule(painter, Swiss::rule);
}

void SoundtrackLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    switch (hitTest(event->position())) {
    case Part::mute:
        TimelineRows::updateSoundtrack(model(), std::nullopt, true, [](Soundtrack &s) { s.muted = !s.muted; });
        return;
    case Part::record:
        if (TimelineHooks::openRecorder)
            TimelineHooks::openRecorder(model());
        return;
    case Part::clip:
        // Whether this becomes a click or a drag is settled later: mouseMoveEvent() sets
        // dragStart_ past the threshold, and mouseReleaseEvent() selects the sound if it never
        // did.
        pressX_ = event->position().x();
        pressOnClip_ = true;
        return;
    default: return;
    }
}

void SoundtrackLane::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressX_ || !pressOnClip_)
        return;
    const double dx = event->position().x() - *pressX_;
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    if (!sound)
        return;
    // Done once per drag. The original start is kept, since the document's own start changes with
    // each move, and the checkpoint is taken before the first change.
    if (!dragStart_) {
        if (std::abs(dx) < TimelineMath::dragThreshold)
            return;
        dragStart_ = sound->start;
        model().checkpoint();
    }
    const double t = TimelineMath::soundtrackDragStart(*dragStart_, dx, pps_, model().document().fps);
    TimelineRows::updateSoundtrack(model(), std::nullopt, false, [t](Soundtrack &s) { s.start = t; });
}

void SoundtrackLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A click on the clip. Both calls are needed, because selected() asks for the sound's flag and
    // for an empty selection.
    if (pressOnClip_ && !dragStart_) {
        model().select(QList<QUuid>(), false);
        model().setSoundSelected(true);
    }
    pressX_.reset();
    dragStart_.reset();
    pressOnClip_ = false;
}

void SoundtrackLane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (hitTest(event->position()) == Part::emptyTrack && TimelineHooks::loadSound)
        TimelineHooks::loadSound(model());
}

// Builds the clip's context menu, or returns null when there is no sound. The check marks and the
// playhead's time are taken as they are when the menu opens; the changes are applied when an item
// is chosen.
QMenu *SoundtrackLane::clipMenu()
{
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    if (!sound)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<EditorModel> m(&model());
    // Turns a change of the soundtrack into a slot that does nothing once the model is gone. The
    // body runs after clipMenu() has returned, so it must capture by value.
    const auto change = [m](std::function<void(Soundtrack &)> body) {
        return [m, body = std::move(body)] {
            if (m)
                TimelineRows::updateSoundtrack(*m, std::nullopt, true, body);
        };
    };
    // One pass per submenu; `in` picks the field that is read for the check mark and the same
    // field that the action writes.
    for (const bool in : {true, false}) {
        QMenu *fade = menu->addMenu(in ? QStringLiteral("Fade In") : QStringLiteral("Fade Out"));
        const double current = in ? sound->fadeIn : sound->fadeOut;
        for (double choice : TimelineMath::fadeChoices) {
            QAction *a = addMenuItem(fade, TimelineMath::fadeTitle(choice));
            if (TimelineMath::fadeChecked(current, choice))
                a->setIcon(checkmark());
            connect(a, &QAction::triggered, menu, change([in, choice](Soundtrack &s) { (in ? s.fadeIn : s.fadeOut) = choice; }));
        }
    }
    // The playhead's place at the opening of the menu, so playback running on meanwhile does not
    // shift the chosen start.
    const double playhead = model().playhead();
    connect(menu->addAction(QStringLiteral("Start at Playhead")), &QAction::triggered, menu,
            change([playhead](Soundtrack &s) { s.start = playhead; }));
    connect(menu->addAction(QStringLiteral("Start at 0")), &QAction::triggered, menu, change([](Soundtrack &s) { s.start = 0; }));
    menu->addSeparator();
    QAction *edits = addMenuItem(menu, QStringLiteral("Edits & Filters"));
    edits->setEnabled(bool(TimelineHooks::openSoundEdits));
    // The hook is tested here as well as for the enabled state, since calling an empty
    // std::function throws.
    connect(edits, &QAction::triggered, menu, [m] {
        if (m && TimelineHooks::openSoundEdits)
            TimelineHooks::openSoundEdits(*m);
    });
    QMenu *filters = menu->addMenu(QStringLiteral("Filters"));
    if (TimelineHooks::fillFiltersMenu)
        TimelineHooks::fillFiltersMenu(model(), filters);
    // Comes after the hook has filled the menu: with no hook, or nothing added by it, the entry is
    // greyed out.
    filters->setEnabled(!filters->isEmpty());
    menu->addSeparator();
    QAction *record = menu->addAction(QStringLiteral("Record…"));
    record->setEnabled(bool(TimelineHooks::openRecorder));
    connect(record, &QAction::triggered, menu, [m] {
        if (m && TimelineHooks::openRecorder)
            TimelineHooks::openRecorder(*m);
    });
    QAction *replace = menu->addAction(QStringLiteral("Replace Sound…"));
    replace->setEnabled(bool(TimelineHooks::loadSound));
    connect(replace, &QAction::triggered, menu, [m] {
        if (m && TimelineHooks::loadSound)
            TimelineHooks::loadSound(*m);
    });
    connect(menu->addAction(QStringLiteral("Remove Sound")), &QAction::triggered, menu, [m] {
        // The sound may have gone while the menu was open; returning here avoids a checkpoint for
        // a change that does nothing.
        if (!m || !m->document().soundtrack)
            return;
        // Before the change, as in the drags, so that it is taken while the sound is still in the
        // document.
        m->checkpoint();
        m->mutateDocument([](QuorlDocument &d) { d.soundtrack.reset(); });
        m->setSoundSelected(false);
        m->soundChanged();
    });
    return menu;
}

void SoundtrackLane::contextMenuEvent(QContextMenuEvent *event)
{
    if (hitTest(event->pos()) != Part::clip)
        return;
    if (QMenu *menu = clipMenu())
        menu->popup(event->globalPos());
}

QString SoundtrackLane::toolTipAt(QPointF p) const
{
    // Goes through the same hitTest() as a press, so the text fits what a click at this point
    // would do.
    switch (hitTest(p)) {
    case Part::clip: return QStringLiteral("Click for its edits and filters · drag to slide it in time · right-click for more");
    case Part::mute:
        return model().document().soundtrack && model().document().soundtrack->muted ? QStringLiteral("Unmute")
                                                                                      : QStringLiteral("Mute");
    case Part::record:
        return TimelineHooks::openRecorder ? QStringLiteral("Record from the microphone…   Ctrl+Alt+R")
                                           : QStringLiteral("Recording is not available in this build yet.");
    default: return {};
    }
}

}  // namespace quorl
