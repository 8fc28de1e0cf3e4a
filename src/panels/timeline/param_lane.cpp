/*
 * Shows one parameter of a layer as a timeline row and turns pointer input on it into edits of the
 * model. The header holds arrows, a key toggle and either scrub fields or a colour swatch; the
 * track holds a diamond per key time and an easing curve between neighbours. The editors reach the
 * model through bindings made in buildEditor(), which look the layer up by id on reading, so they
 * see edits made elsewhere. hitTest() decides what a press, hover, menu or tooltip refers to. A
 * scrub, a typed value or a dragged key is a gesture: once begun it has to be ended, even when the
 * widget is destroyed.
 */
#include "panels/timeline/lanes.h"

#include "editor/editor_model.h"
#include "panels/timeline/key_mark.h"
#include "widgets/icons.h"
#include "widgets/menu_text.h"
#include "widgets/swatch.h"
#include "widgets/theme.h"
#include "widgets/value_math.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace quorl {

// ---- scrub number ---------------------------------------------------------------------------------------

ScrubNumber::ScrubNumber(const TimelineParam::NumberField &field, Binding<double> value, QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to change — records a keyframe at the playhead. Shift: faster, Alt (or Ctrl+Alt "
                              "where the window manager takes Alt-drag): finer. Double-click to type."));
    setField(field, std::move(value));
}

void ScrubNumber::setField(const TimelineParam::NumberField &field, Binding<double> value)
{
    field_ = field;
    value_ = std::move(value);
    // Without a binding the field shows 0; mouseMoveEvent() and commitText() check for the same
    // case and write nothing.
    shown_ = value_ ? value_.get() : 0;
    updateGeometry();
    update();
}

// Rereads the value and returns true only when the text changed length, which tells the row to
// place its fields again. Going from "8" to "9" just repaints; going from "9" to "10" also needs a
// new width.
bool ScrubNumber::refresh()
{
    const double v = value_ ? value_.get() : 0;
    // The texts are compared, not the values: a change too small for the shown decimals is kept in
    // shown_ but costs no repaint.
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

namespace {

const Swiss::SizedText &scrubLabel()
{
    // A function-local static is built on the first call, not at program start, and the scrub
    // fields then share it.
    static const Swiss::SizedText label(9.5);
    return label;
}

}  // namespace

double ScrubNumber::labelWidth() const
{
    // The added pixel is the gap between label and number. A field with no label gets neither, so
    // its number starts at 0.
    return field_.label.isEmpty() ? 0 : scrubLabel().advance(field_.label) + 1;
}

QSize ScrubNumber::sizeHint() const
{
    const QFontMetrics number(Swiss::font(11));
    const int w = int(std::ceil(labelWidth())) + number.horizontalAdvance(text());
    // While typing, the hint is at least 44 px, so a short number such as "5" does not leave the
    // line edit only a few pixels wide.
    return QSize(std::max(w, editor_ ? 44 : 0) + 1, 18);
}

void ScrubNumber::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    double x = 0;
    // At the hinted height of 18 the baseline falls at 13 and the underline below the number
    // starts at 15.
    const double base = height() / 2.0 + 4;
    if (!field_.label.isEmpty()) {
        painter.setPen(Swiss::quiet);
        scrubLabel().draw(painter, QPointF(0, base), field_.label);
        x += labelWidth();
    }
    // The line edit stands in for the number while typing, so only the label is painted behind it.
    if (editor_)
        return;
    painter.setFont(Swiss::font(11));
    painter.setPen(dragStart_ ? Swiss::red : Swiss::ink);
    const QString shown = text();
    painter.drawText(QPointF(x, base), shown);
    const double w = QFontMetricsF(painter.font()).horizontalAdvance(shown);
    painter.fillRect(QRectF(x, base + 2, w, 1), Swiss::rule2);
}

void ScrubNumber::mousePressEvent(QMouseEvent *event)
{
    // Kept in window coordinates, as is the travel measured from it in mouseMoveEvent(). A press
    // only arms the drag: no gesture begins until the pointer passes the threshold, so a plain
    // click writes nothing.
    if (event->button() == Qt::LeftButton && !editor_)
        press_ = mapTo(window(), event->position());
}

void ScrubNumber::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_ || !value_)
        return;
    // The pointer's travel in the window: the field is right-aligned and widens as its text
    // grows, so distances in its own coordinates would add its movement to the pointer's.
    const QPointF travel = mapTo(window(), event->position()) - *press_;
    if (!dragStart_) {
        if (std::hypot(travel.x(), travel.y()) < TimelineMath::scrubThreshold)
            return;
        // The start value is read before the gesture begins. Travel still counts from the press,
        // so the first step already includes the distance spent reaching the threshold.
        dragStart_ = value_.get();
        if (value_.beginGesture)
            value_.beginGesture();
        // The callback may be called after this widget has gone, hence the QPointer. With travel
        // worth +5 so far and a start of 10, a value of 40 set elsewhere becomes the new start and
        // the callback answers 45.
        if (value_.onRetake)
            value_.onRetake([number = QPointer<ScrubNumber>(this)](const double &u) -> std::optional<double> {
                // Another changed the value during the scrub: it goes on from theirs, as if pressed
                // there.
                if (!number || !number->dragStart_)
                    return std::nullopt;
                number->dragStart_ = u;
                return number->scrubbedFrom(u);
            });
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Stored before the write because scrubbedFrom() reads it, also when the retake callback calls
    // it with no mouse event at hand.
    scrubbed_ = std::pair(travel.x(), TimelineMath::scrubFactor(mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ShiftModifier)));
    value_.set(scrubbedFrom(*dragStart_));
    refresh();
    update();
}

// Computes from the start value and the whole travel, not from the previous result, so rounding to
// the field's decimals does not build up over a long scrub.
double ScrubNumber::scrubbedFrom(double start) const
{
    return TimelineMath::scrubValue(start, scrubbed_.first, field_.step, field_.decimals, scrubbed_.second, field_.range);
}

void ScrubNumber::mouseReleaseEvent(QMouseEvent *event)
{
    // Another button let go while the drag is held (a person's right or middle click) ends nothing.
    if (event->button() != Qt::LeftButton)
        return;
    press_.reset();
    // A press that never passed the threshold has no start value, so a plain click ends no gesture
    // and emits nothing.
    if (dragStart_) {
        // Cleared before endGesture(), so a retake arriving from here on finds no drag and returns
        // nothing.
        dragStart_.reset();
        if (value_.endGesture)
            value_.endGesture();
        update();
        Q_EMIT gestureEnded();
    }
}

ScrubNumber::~ScrubNumber()
{
    // A row can be rebuilt in the middle of a scrub or while text is being typed; the gesture
    // begun on the binding would otherwise have nobody left to end it.
    if ((dragStart_ || typing_) && value_.endGesture)
        value_.endGesture();
}

void ScrubNumber::mouseDoubleClickEvent(QMouseEvent *)
{
    if (editor_)
        return;
    press_.reset();
    dragStart_.reset();
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setFont(Swiss::font(11));
    // The editor gets the number without its unit, since parseNumber() reads this same text back
    // on commit.
    editor_->setText(formatNumber(shown_, field_.decimals));
    editor_->setGeometry(int(std::ceil(labelWidth())), 0, 44, height());
    connect(editor_, &QLineEdit::editingFinished, this, &ScrubNumber::commitText);
    // What is typed is meant for the time and layer the row showed when typing began.
    connect(editor_, &QLineEdit::textEdited, this, [this] {
        if (typing_)
            return;
        typing_ = true;
        if (value_.beginGesture)
            value_.beginGesture();
    });
    updateGeometry();
    editor_->show();
    editor_->setFocus();
    editor_->selectAll();
    update();
}

void ScrubNumber::commitText()
{
    if (!editor_)
        return;
    QLineEdit *field = editor_;
    // Cleared before hide(): hiding takes the focus away, which can emit editingFinished again,
    // and that second call must find no editor and return.
    editor_ = nullptr;
    const std::optional<double> v = parseNumber(field->text());
    field->hide();
    // This runs inside a signal of the line edit itself, so deleting it at once would pull the
    // object from under its own code.
    field->deleteLater();
    // Typed values are stored as typed: neither clamped nor rounded.
    if (v && value_) {
        // Finishing without a keystroke arrives here with no gesture open, so one is begun around
        // the write.
        if (!typing_ && value_.beginGesture)
            value_.beginGesture();
        typing_ = true;
        value_.set(*v);
    }
    // Text that cannot be parsed writes nothing, yet the gesture begun by the first keystroke
    // still has to be ended.
    if (typing_) {
        typing_ = false;
        if (value_.endGesture)
            value_.endGesture();
    }
    refresh();
    // With editor_ null the hint loses its 44 px minimum, so the width can change even when
    // refresh() found the same text.
    updateGeometry();
    update();
    Q_EMIT gestureEnded();
}

// ---- parameter row ----------------------------------------------------------------------------------------

namespace {

constexpr double headerInset = 40;
constexpr double headerTrailing = 12;
constexpr double diamondBox = 12;

}  // namespace

ParamLane::ParamLane(EditorModel &model, const Layer &layer, const TimelineParam &param, QWidget *parent)
    : TrackLane(model, parent), layer_(layer), param_(param)
{
    buildEditor();
    shownState_ = playheadState();
}

// Takes a new layer and parameter into an existing row. Editors of the same shape are kept and
// only refreshed: two numbers stay two fields, while going from one number to two rebuilds them.
// Kept editors still hold the layer id and accessors captured in buildEditor(), so a row is to be
// reused for the same layer and parameter.
void ParamLane::setRow(const Layer &layer, const TimelineParam &param)
{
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
        qDeleteAll(fields_);
        fields_.clear();
        delete swatch_;
        swatch_ = nullptr;
        buildEditor();
    }
    layoutEditor();
    shownState_ = playheadState();
    update();
}

// The plain setters made in buildEditor() write through here, keyed at the playhead of the moment
// of each write. A drive from paramDrive() differs: it keeps the time it was created with for the
// whole gesture.
void ParamLane::edit(const std::function<void(Layer &, double)> &change)
{
    const double t = model().playhead();
    model().updateLayer(layer_->id, QStringLiteral("tl-") + param_.id, true, [&](Layer &l) { change(l, t); });
}

namespace {

// A scrub or typed value of a row's number or colour, carried as one gesture: it drives the row's
// track on its layer wherever it lies in the active artboard, keyed where the playhead stood as
// the gesture began.
template <class Value>
std::shared_ptr<PartDrive<TrackValue, Value>> paramDrive(const QUuid &id, const QString &track, double t,
                                                         std::function<void(Layer &, const Value &, double)> set)
{
    // The drive works on the whole track: it reads the track's value from a document, can put such
    // a value back, and applies one edited number or colour at the fixed time t. A layer that is
    // no longer in the document reads as nothing.
    return std::make_shared<PartDrive<TrackValue, Value>>(
        DriveKind::trackValue,
        [id, track](const QuorlDocument &d) -> std::optional<TrackValue> {
            const std::optional<Layer> layer = d.layer(id);
            return layer ? trackValue(*layer, track) : std::nullopt;
        },
        [id, track](QuorlDocument &d, const TrackValue &value) { d.update(id, [&](Layer &l) { putTrack(l, track, value); }); },
        [id, t, set](QuorlDocument &d, const Value &v) { d.update(id, [&](Layer &l) { set(l, v, t); }); },
        [](const Value &v) {
            // NaN and infinity are refused, and so is an absent colour. The branch has to be
            // constexpr because a double cannot be dereferenced as the optional colour is.
            if constexpr (std::is_same_v<Value, double>)
                return std::isfinite(v);
            else
                return v && isFiniteValue(*v);
        });
}

}  // namespace

void ParamLane::buildEditor()
{
    // The id, track and accessors are copied into the closures below, because setRow() replaces
    // layer_ and param_ while kept editors go on using theirs.
    const QUuid id = layer_->id;
    const QString track = param_.id;
    const QPointer<EditorModel> editor(&model());
    // As edit() keys a write of the row.
    const QString undoKey = QStringLiteral("tl-") + track + QLatin1Char('-') + uuidText(id);
    if (const QList<TimelineParam::NumberField> *numbers = param_.numbers()) {
        for (qsizetype i = 0; i < numbers->size(); ++i) {
            const TimelineParam::NumberField &field = (*numbers)[i];
            // Reads the live layer rather than the row's copy, which may be older than the
            // document. A layer that has been removed reads as 0.
            const auto at = [this, id, get = field.get](double t) {
                const std::optional<Layer> live = model().layer(id);
                return live ? get(*live, t) : 0.0;
            };
            Binding<double> plain{[this, at] { return at(model().playhead()); },
                                  [this, set = field.set](const double &v) { edit([&](Layer &l, double t) { set(l, v, t); }); }};
            using Drive = PartDrive<TrackValue, double>;
            // The factory for the drive takes the playhead when it is called, not when the row is
            // built, and gives null once the model has gone. The undo key handed over matches the
            // one edit() uses, so both ways of writing count as the same edit.
            Binding<double> binding = carried<Drive>(
                model(), std::move(plain),
                [editor, id, track, set = field.set] { return editor ? paramDrive<double>(id, track, editor->playhead(), set) : nullptr; },
                [undoKey] { return std::optional(undoKey); }, at);
            auto *scrub = new ScrubNumber(field, std::move(binding), this);
            connect(scrub, &ScrubNumber::gestureEnded, this, &ParamLane::gestureEnded);
            scrub->show();
            fields_.append(scrub);
        }
    } else if (const TimelineParam::ColorEditor *color = param_.color()) {
        Binding<OptionalColor> plain{
            [this, id, get = color->get]() -> OptionalColor {
                const std::optional<Layer> live = model().layer(id);
                return live ? OptionalColor(get(*live, model().playhead())) : std::nullopt;
            },
            [this, set = color->set](const OptionalColor &c) {
                // The swatch's type allows no colour, but a track key needs one, so an empty
                // choice is dropped here and in the drive below.
                if (c)
                    edit([&](Layer &l, double t) { set(l, *c, t); });
            }};
        using Drive = PartDrive<TrackValue, OptionalColor>;
        Binding<OptionalColor> binding = carried<Drive>(model(), std::move(plain), [editor, id, track, set = color->set] {
            return editor ? paramDrive<OptionalColor>(id, track, editor->playhead(),
                                                     [set](Layer &l, const OptionalColor &c, double t) {
                                                         if (c)
                                                             set(l, *c, t);
                                                     })
                         : nullptr;
        }, [undoKey] { return std::optional(undoKey); });
        swatch_ = new Swatch(std::move(binding), 12, false, this);
        swatch_->show();
    }
    layoutEditor();
}

// Places the editors from the right edge of the header leftwards. With hinted widths of 30 and 40,
// the last field starts at header - 52, then after a gap of 8 the first starts at header - 90. It
// must run again whenever a field's text changes length.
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

bool ParamLane::holdsGesture() const
{
    // A key that is pressed but not yet moved does not count as a gesture; a number field counts
    // while it is scrubbed or typed in.
    return (keyDrag_ && keyDrag_->dragging())
        || std::any_of(fields_.cbegin(), fields_.cend(), [](const ScrubNumber *f) { return f->isDragging() || f->isEditing(); });
}

// Sums up what the playhead changes in this row's painting, so playheadMoved() can skip repaints.
// With keys at 1 and 2 and the playhead at 0.5 it is "0 1 0".
QString ParamLane::playheadState() const
{
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, model().playhead(), model().fps());
    QString state = QStringLiteral("%1 %2 %3").arg(n.previous.has_value()).arg(n.next.has_value()).arg(n.onKey);
    // The times of the lit diamonds are added because the flags alone can match: a jump from the
    // second of four keys to the third leaves them the same while another diamond turns lit.
    for (double t : param_.times)
        if (std::abs(model().playhead() - t) < keyframeTolerance)
            state += QString::number(t);
    return state;
}

void ParamLane::playheadMoved()
{
    bool resized = false;
    // A field being scrubbed or typed in is left alone, since its value belongs to the gesture and
    // not to the new playhead time.
    for (ScrubNumber *f : std::as_const(fields_))
        if (!f->isDragging() && !f->isEditing())
            resized |= f->refresh();
    if (swatch_ && !swatch_->isEditing())
        swatch_->refresh();
    if (const QString state = playheadState(); state != shownState_) {
        shownState_ = state;
        update();
    }
    // Done once after the loop, as each field's place depends on the widths of those to its right.
    if (resized)
        layoutEditor();
}

// The three header parts lie edge to edge: 40 to 52, 52 to 66 and 66 to 78. Other parts have no
// fixed place and give an empty rectangle.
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

ParamLane::Hit ParamLane::hitTest(QPointF p) const
{
    for (Part part : {Part::previous, Part::toggle, Part::next})
        if (partRect(part).contains(p))
            return {part, 0};
    // The same 2 px inset as the clip in paintEvent(), so nothing outside the painted strip can be
    // hit.
    if (!trackRect().adjusted(0, 2, 0, -2).contains(p))
        return {};
    const double x = p.x() - header;
    // Tested from the last key to the first because later diamonds are painted over earlier ones.
    // At 100 px per second a key at 2 s sits at x = 200 and takes the pointer from 194 to 206.
    // Diamonds go before segments, so a key wins where the two overlap.
    for (qsizetype i = param_.times.size() - 1; i >= 0; --i)
        if (std::abs(x - param_.times[i] * pps_) <= diamondBox / 2 && std::abs(p.y() - height / 2) <= diamondBox / 2)
            return {Part::diamond, i};
    for (qsizetype i = 0; i + 1 < param_.times.size(); ++i) {
        const TimelineMath::EaseSegmentGeometry g = TimelineMath::easeSegment(param_.times[i], param_.times[i + 1], pps_);
        if (x >= g.x && x < g.x + g.width && std::abs(p.y() - height / 2) <= 8)
            return {Part::segment, i};
    }
    return {};
}

Easing ParamLane::segmentEasing(qsizetype index) const
{
    // The easing of a span is stored with the key that starts it; a key without one counts as
    // easeInOut.
    return layer_.easing(param_.times[index], param_.id).value_or(Easing::easeInOut);
}

void ParamLane::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double playhead = model().playhead();
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, playhead, model().fps());
    const bool keyed = !param_.times.isEmpty();
    // A repaint limited to the track, right of the header, skips the header's icons and text.
    if (event->rect().left() < header) {

        Icons::paint(painter, u"chevron.left", partRect(Part::previous), 7, n.previous ? Swiss::ink : Swiss::rule2, 1.5);
        Icons::paint(painter, u"chevron.right", partRect(Part::next), 7, n.next ? Swiss::ink : Swiss::rule2, 1.5);
        {
            const QPointF c = partRect(Part::toggle).center();
            // Half the diagonal of a 6 px square, about 4.24: the diamond is that square turned by
            // 45 degrees.
            const double r = 6 / std::sqrt(2.0);
            QPainterPath diamond;
            diamond.moveTo(c.x(), c.y() - r);
            diamond.lineTo(c.x() + r, c.y());
            diamond.lineTo(c.x(), c.y() + r);
            diamond.lineTo(c.x() - r, c.y());
            diamond.closeSubpath();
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
        double editorLeft = header - headerTrailing;
        // The name may run up to 6 px before the leftmost editor. The width is held at 0 or more
        // below, for headers where the editors leave no room.
        for (ScrubNumber *f : std::as_const(fields_))
            editorLeft = std::min(editorLeft, double(f->x()));
        if (swatch_)
            editorLeft = swatch_->x();
        painter.drawText(QRectF(nameX, 0, std::max(0.0, editorLeft - 6 - nameX), height), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(param_.name, Qt::ElideRight, int(std::max(0.0, editorLeft - 6 - nameX))));
    }

    painter.save();
    // Keeps curves and diamonds from spilling over the header or past the end of the track. After
    // the translation x = 0 is time zero.
    painter.setClipRect(trackRect().adjusted(0, 2, 0, -2));
    painter.translate(header, 0);
    for (qsizetype i = 0; i + 1 < param_.times.size(); ++i) {
        const TimelineMath::EaseSegmentGeometry g = TimelineMath::easeSegment(param_.times[i], param_.times[i + 1], pps_);
        // Relies on the key times being in ascending order: once a span starts beyond the track,
        // so do those after it.
        if (g.x > trackWidth_)
            break;
        paintEaseCurve(painter, QRectF(g.x, height / 2 - 8, g.width, 16), segmentEasing(i),
                       hoverSegment_ == i ? Swiss::ink : Swiss::quiet);
    }
    // Painted after the curves so the diamonds lie on top, in keeping with hitTest().
    for (double t : param_.times)
        paintDiamond(painter, QPointF(t * pps_, height / 2), diamondColor(std::abs(playhead - t) < keyframeTolerance, false));
    painter.restore();
    paintBottomRule(painter, Swiss::rule, 0.5);
}

ParamLane::~ParamLane()
{
    // Only a real drag is finished. On release finish() also runs for a plain click, and a row
    // going away must not act as one.
    if (keyDrag_ && keyDrag_->dragging())
        keyDrag_->finish();
}

void ParamLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position());
    const double t = model().playhead();
    const TimelineMath::KeyNeighbours n = TimelineMath::keyNeighbours(param_.times, t, model().fps());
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
        // A copy, so the function stays alive should the update lead to setRow(), which replaces
        // param_.
        const auto toggle = param_.toggle;
        model().updateLayer(layer_->id, std::nullopt, true, [&](Layer &l) { toggle(l, t); });
        break;
    }
    case Part::diamond:
        // A press may turn out to be a click or a drag; moveTo() and the release sort that out,
        // measuring from this x.
        keyDrag_.emplace(model(), layer_, param_.times[hit.index], param_.id, event->position().x());
        break;
    case Part::segment:
        if (QMenu *menu = easingMenu(hit.index)) {
            // The open menu takes the pointer, and with it the row's moves and its leave: when it
            // closes, the segment stays lit only if the pointer is over it still.
            connect(menu, &QMenu::aboutToHide, this, [this] { setHoverSegment(segmentAt(mapFromGlobal(QCursor::pos()))); });
            menu->popup(mapToGlobal(event->position().toPoint()));
        }
        break;
    case Part::none: break;
    }
}

QMenu *ParamLane::easingMenu(qsizetype index)
{
    // It outlives the row, which may go while it is open; it finds its keys when a choice is made.
    auto *menu = new QMenu(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Easing current = segmentEasing(index);
    // The span between these two keys, found again when a choice is made.
    const std::optional<KeyMark> from = KeyMark::at(layer_, param_.id, param_.times[index]);
    const std::optional<KeyMark> to = KeyMark::at(layer_, param_.id, param_.times[index + 1]);
    const QUuid id = layer_->id;
    QPointer<EditorModel> m(&model());
    for (int i = 0; i < 7; ++i) {
        const auto e = Easing(i);
        QAction *a = addChoiceItem(menu, TimelineMath::easingName(e), e == current);
        connect(a, &QAction::triggered, menu, [m, id, from, to, e] {
            // If the model, the layer or either key has gone by the time of the choice, there is
            // no start time and nothing is written.
            const std::optional<Layer> live = m ? m->layer(id) : std::nullopt;
            const std::optional<double> start = live && from && to ? KeyMark::spanStart(*live, *from, *to) : std::nullopt;
            if (start)
                m->updateLayer(id, std::nullopt, true, [&](Layer &l) { l.apply(TrackOp::setEasing(*start, e), from->track()); });
        });
    }
    return menu;
}

void ParamLane::mouseMoveEvent(QMouseEvent *event)
{
    // While a key is held, moves go to it alone and the hovered segment stays as it was.
    if (keyDrag_) {
        keyDrag_->moveTo(event->position().x(), pps_);
        return;
    }
    setHoverSegment(segmentAt(event->position()));
}

std::optional<qsizetype> ParamLane::segmentAt(QPointF p) const
{
    const Hit hit = hitTest(p);
    return hit.part == Part::segment ? std::optional<qsizetype>(hit.index) : std::nullopt;
}

void ParamLane::setHoverSegment(std::optional<qsizetype> segment)
{
    // Moves within one segment come in large numbers; only a change of segment repaints.
    if (segment == hoverSegment_)
        return;
    hoverSegment_ = segment;
    update();
}

void ParamLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !keyDrag_)
        return;
    // The drag is taken out of the member before finish() runs, so anything that reaches this row
    // meanwhile finds it idle and the destructor cannot finish it a second time.
    KeyframeDrag drag = *keyDrag_;
    keyDrag_.reset();
    const bool dragged = drag.dragging();
    drag.finish();
    if (dragged)
        Q_EMIT gestureEnded();
}

void ParamLane::leaveEvent(QEvent *) { setHoverSegment(std::nullopt); }

void ParamLane::contextMenuEvent(QContextMenuEvent *event)
{
    // The other button pressed while a key is dragged: a menu then would take the rest of the drag.
    if (keyDrag_)
        return;
    const Hit hit = hitTest(event->pos());
    if (hit.part == Part::diamond)
        keyframeMenu(model(), layer_, param_.times[hit.index], param_.id, window())->popup(event->globalPos());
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

}  // namespace quorl
