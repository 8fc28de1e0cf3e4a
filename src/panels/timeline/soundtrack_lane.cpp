/*
 * Shows the document's soundtrack as a timeline row and edits it: volume, mute, record and add
 * controls in the header, the clip with its waveform in the track. The row keeps no sound of its
 * own to edit; it reads the document each time and writes through the model. refresh() brings the
 * controls in line and repaints only on a visible change. partRect() and hitTest() link the
 * pointer to the parts. Sliding the clip is a gesture held in drive_, begun past a threshold and
 * ended on release or destruction. Adding and recording go through TimelineHooks, which may be
 * empty.
 */
#include "panels/timeline/lanes.h"

#include "editor/editor_model.h"
#include "panels/timeline/timeline_rows.h"
#include "sound/waveform.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/menu_text.h"
#include "widgets/swiss_slider.h"
#include "widgets/theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorl {

void paintSoundtrackBar(QPainter &painter, QSizeF size, const Soundtrack &sound, double duration, double pps,
                        const Waveform *waveform, bool selected)
{
    const double W = size.width(), H = size.height();
    const double len = sound.effectiveDuration();
    // The bar is cut to the track. A 5 s sound starting at -1 with 40 px per second runs from 0 to
    // 160, and its first second is not drawn.
    const double x0 = std::max(sound.start * pps, 0.0);
    const double x1 = std::min((sound.start + len) * pps, W);
    // Written as a negation so that NaN bounds return here too, along with empty and fully hidden
    // bars.
    if (!(x1 > x0))
        return;
    painter.fillRect(QRectF(x0, 6, x1 - x0, H - 12), Swiss::rule);
    // Until the waveform is there the plain bar stands alone. The check on pps keeps the divisions
    // below from dividing by zero.
    if (waveform && pps > 0) {
        QPainterPath columns;
        const qsizetype count = waveform->peaks.size();
        const float *peaks = waveform->peaks.constData();
        for (double x = x0; x < x1; x += 1.5) {
            const double t = x / pps;
            // Peaks are indexed at 100 per second of sound, and each column takes the loudest of
            // those it covers. At 60 px per second a column spans 0.025 s, so the first one reads
            // indices 0 to 2.
            const double from = std::trunc((t - sound.start) * 100);
            const double to = std::trunc((t - sound.start + 1.5 / pps) * 100) + 1;
            // Clamped to the array, so a sound longer than its peaks gives an empty range and a
            // flat line.
            const qsizetype i0 = qsizetype(std::clamp(from, 0.0, double(count)));
            const qsizetype i1 = qsizetype(std::clamp(to, 0.0, double(count)));
            float p = 0;
            for (qsizetype i = i0; i < i1; ++i)
                p = std::max(p, peaks[i]);
            // Past the document's end there is no gain to ask for, so the plain volume shapes the
            // veiled part.
            const double g = t < duration ? sound.gain(t, duration) : sound.volume;
            // With a peak of 0.5, gain 1 and H = 32, the half height is 5 and the column is 10 px
            // tall. The minimum of 0.5 leaves a 1 px line through silence.
            const double a = std::max(p * g * (H - 12) * 0.5, 0.5);
            columns.addRect(QRectF(x, H / 2 - a, 1, 2 * a));
        }
        painter.fillPath(columns, sound.muted ? Swiss::quiet : Swiss::ink70);
    }
    const double end = duration * pps;
    if (x1 > end) {
        QColor veil = Swiss::paper;
        veil.setAlphaF(0.6);
        // A document of 10 s at 50 px per second ends at 500, so a bar reaching 600 is veiled from
        // 500. A sound that starts after the end is veiled from its own start.
        const double from = std::max(x0, end);
        painter.fillRect(QRectF(from, 6, x1 - from, H - 12), veil);
    }
    if (selected) {
        painter.setPen(QPen(Swiss::ink, 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half a pixel so the 1 px outline falls inside the bar.
        painter.drawRect(QRectF(x0 + 0.5, 6.5, (x1 - x0) - 1, (H - 12) - 1));
    }
}

SoundtrackLane::SoundtrackLane(EditorModel &model, QWidget *parent) : TrackLane(model, parent)
{
    // The slider reads 0 when there is no sound; refresh() hides it then. Its plain write goes
    // under the key "volume", the same name the carried gesture gets.
    volume_ = new SwissSlider(carriedSoundtrack(model,
                                                {[this] {
                                                     const std::optional<Soundtrack> &s = this->model().document().soundtrack;
                                                     return s ? std::clamp(s->volume, 0.0, 1.0) : 0.0;
                                                 },
                                                 [this](const double &v) {
                                                     TimelineRows::updateSoundtrack(this->model(), QStringLiteral("volume"), true,
                                                                                    [v](Soundtrack &s) { s.volume = v; });
                                                 }},
                                                &Soundtrack::volume, QStringLiteral("volume")),
                              ValueRange{0, 1}, this);
    volume_->setToolTip(QStringLiteral("Volume"));
    add_ = new TextButton(QStringLiteral("Add Sound…"), Swiss::sub, this);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        if (TimelineHooks::loadSound)
            TimelineHooks::loadSound(this->model());
    });
    // The waveform may arrive after the row was painted, and the record dot follows the recorder's
    // phase; neither is an edit of the document, so both need their own repaint.
    connect(&WaveformCache::shared(), &WaveformCache::loaded, this, qOverload<>(&QWidget::update));
    connect(&model.recorder(), &AudioRecorder::phaseChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

bool SoundtrackLane::recordDotFilled() const { return model().recorder().isRecording(); }

// Both conditions are needed: a selected layer takes precedence over the sound's own flag.
bool SoundtrackLane::selected() const { return model().soundSelected() && model().selection().isEmpty(); }

void SoundtrackLane::refresh()
{
    const bool has = model().document().soundtrack.has_value();
    volume_->setVisible(has);
    volume_->refresh();
    add_->setVisible(!has);
    add_->setEnabled(bool(TimelineHooks::loadSound));
    add_->setToolTip(TimelineHooks::loadSound ? QString() : QStringLiteral("Adding a sound is not available in this build yet."));
    layoutHeader();
    // Painted again only when what it shows changed: a refresh comes with every edit of a layer.
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    // The playback path stands beside the sound because the waveform is looked up by it.
    Look look{sound, selected(), model().document().duration, sound ? sound->playbackPath() : QString()};
    if (look == shown_)
        return;
    shown_ = std::move(look);
    update();
}

// Counted from 8 px inside the header's right edge: record takes the last 20 px and mute the 22
// before it.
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
        // At least 3 px wide, so a very short sound or a far zoomed-out track still leaves
        // something to grab.
        return QRectF(header + s->start * pps_, mid - 7, std::max(s->effectiveDuration() * pps_, 3.0), 14);
    }
    case Part::emptyTrack: return trackRect();
    case Part::none: break;
    }
    return {};
}

void SoundtrackLane::layoutHeader()
{
    const QRectF mute = partRect(Part::mute);
    // The slider takes the 56 px left of mute. The add button has its own place at x = 56, where
    // the name is painted once there is a sound.
    volume_->setGeometry(int(mute.left() - 56), int(height / 2 - 8), 56, 16);
    const QSize s = add_->sizeHint();
    add_->setGeometry(56, int(height - s.height()) / 2, s.width(), s.height());
}

void SoundtrackLane::resizeEvent(QResizeEvent *) { layoutHeader(); }

SoundtrackLane::Part SoundtrackLane::hitTest(QPointF p) const
{
    const bool has = model().document().soundtrack.has_value();
    if (partRect(Part::record).contains(p))
        return Part::record;
    if (has && partRect(Part::mute).contains(p))
        return Part::mute;
    // A clip that starts before zero has a rectangle reaching under the header; this check comes
    // first so that part cannot be hit.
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
        // The slider's position bounds the name, so layoutHeader() must have placed it before
        // painting.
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
        const std::optional<Waveform> waveform = WaveformCache::shared().waveform(sound->playbackPath());
        // The painter has been moved by the header's width, so the bar is drawn with x = 0 at time
        // zero.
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
        press_ = event->position();
        pressOnClip_ = true;
        return;
    default: return;
    }
}

void SoundtrackLane::mouseMoveEvent(QMouseEvent *event)
{
    if (!press_ || !pressOnClip_)
        return;
    const QPointF travel = event->position() - *press_;
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    if (!sound)
        return;
    if (!dragStart_) {
        // The pointer's distance, in any direction, tells a drag from a click.
        if (std::hypot(travel.x(), travel.y()) < TimelineMath::dragThreshold)
            return;
        // The clip's start is kept from the moment the drag begins, and each move computes from it
        // and the total travel. Working from the current start would add the same travel again at
        // every move.
        dragStart_ = sound->start;
        drive_ = std::make_shared<SoundtrackDrive>(*sound);
        model().beginGesture(drive_);
    }
    drive_->moveTo(TimelineMath::soundtrackDragStart(*dragStart_, travel.x(), pps_, model().document().fps));
    // Listeners for the sound are told only when the step reports true.
    if (model().stepGesture(drive_.get()))
        model().soundChanged();
}

SoundtrackLane::~SoundtrackLane()
{
    // The row can go in the middle of a drag; the model must not be left with an open gesture.
    if (drive_)
        model().endGesture(drive_.get());
}

void SoundtrackLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press that never became a drag is a click. The layers are deselected as well as the sound
    // flagged, since selected() asks for both.
    if (pressOnClip_ && !dragStart_) {
        model().select(QList<QUuid>(), false);
        model().setSoundSelected(true);
    }
    // The gesture ends before drive_ is released, because the model is given a raw pointer to it.
    if (drive_)
        model().endGesture(drive_.get());
    drive_.reset();
    press_.reset();
    dragStart_.reset();
    pressOnClip_ = false;
}

void SoundtrackLane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (hitTest(event->position()) == Part::emptyTrack && TimelineHooks::loadSound)
        TimelineHooks::loadSound(model());
}

// Builds the clip's menu, or returns null without a sound. The actions look at the document again
// when chosen, because the sound may have changed while the menu was open.
QMenu *SoundtrackLane::clipMenu()
{
    const std::optional<Soundtrack> &sound = model().document().soundtrack;
    if (!sound)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<EditorModel> m(&model());
    // Wraps an edit of the sound into a slot that does nothing once the model has gone. The null
    // key matches the mute toggle: a menu choice is a single edit, not part of a run as the
    // volume's are.
    const auto change = [m](std::function<void(Soundtrack &)> body) {
        return [m, body = std::move(body)] {
            if (m)
                TimelineRows::updateSoundtrack(*m, std::nullopt, true, body);
        };
    };
    for (const bool in : {true, false}) {
        QMenu *fade = menu->addMenu(in ? QStringLiteral("Fade In") : QStringLiteral("Fade Out"));
        const double current = in ? sound->fadeIn : sound->fadeOut;
        for (double choice : TimelineMath::fadeChoices) {
            QAction *a = addChoiceItem(fade, TimelineMath::fadeTitle(choice), TimelineMath::fadeChecked(current, choice));
            connect(a, &QAction::triggered, menu, change([in, choice](Soundtrack &s) { (in ? s.fadeIn : s.fadeOut) = choice; }));
        }
    }
    // The playhead where it stands at the choice, not where it stood when the menu opened.
    connect(menu->addAction(QStringLiteral("Start at Playhead")), &QAction::triggered, menu, [m, change] {
        if (m)
            change([playhead = m->playhead()](Soundtrack &s) { s.start = playhead; })();
    });
    connect(menu->addAction(QStringLiteral("Start at 0")), &QAction::triggered, menu, change([](Soundtrack &s) { s.start = 0; }));
    menu->addSeparator();
    QAction *edits = addMenuItem(menu, QStringLiteral("Edits & Filters"));
    edits->setEnabled(bool(TimelineHooks::openSoundEdits));
    connect(edits, &QAction::triggered, menu, [m] {
        if (m && TimelineHooks::openSoundEdits)
            TimelineHooks::openSoundEdits(*m);
    });
    QMenu *filters = menu->addMenu(QStringLiteral("Filters"));
    if (TimelineHooks::fillFiltersMenu)
        TimelineHooks::fillFiltersMenu(model(), filters);
    // Asked after the hook has filled the menu, so an absent hook or one that adds nothing leaves
    // it greyed out.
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
        // The sound may already have been removed while the menu was open; then no checkpoint is
        // made for a change that does nothing.
        if (!m || !m->document().soundtrack)
            return;
        // The checkpoint is made while the document still has its sound. The selection flag is
        // dropped after the removal, and only then are listeners told.
        m->checkpoint();
        m->mutateDocument([](QuorlDocument &d) { d.soundtrack.reset(); });
        m->setSoundSelected(false);
        m->soundChanged();
    });
    return menu;
}

void SoundtrackLane::contextMenuEvent(QContextMenuEvent *event)
{
    // The other button pressed while the clip is dragged: a menu then would take the rest of the drag.
    if (press_ || hitTest(event->pos()) != Part::clip)
        return;
    if (QMenu *menu = clipMenu())
        menu->popup(event->globalPos());
}

QString SoundtrackLane::toolTipAt(QPointF p) const
{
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
