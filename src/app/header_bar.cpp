/*
 * Builds the bar across the top of a window and keeps it in step with the editor model. The
 * HeaderBar constructor makes the captions, buttons and menus once, then connects the model's
 * signals to refresh, which reads the model again and ends by fitting the name and centring the
 * switch. A resize repeats just those last two steps. Clicks go the other way, straight to the
 * model, whose pointer is checked first because it turns null if the model is destroyed before the
 * bar.
 */
#include "app/header_bar.h"

#include "widgets/caption.h"
#include "widgets/theme.h"
#include "widgets/window_chrome.h"
#include "app/window_places.h"
#include "editor/editor_model.h"
#include "widgets/menu_text.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace quorl {

namespace {

Caption *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new Caption(text, font, color, parent);
    l->setBoxWidth(l->sizeHint().width());
    // Presses fall through to the bar, which moves the window.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A fixed gap for the rows. It is a widget of its own, so without the attribute it would take
// presses meant for the bar behind it.
QWidget *space(int width, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedSize(width, 1);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

}  // namespace

QString zoomLabel(double zoom)
{
    const double percent = std::round(zoom * 100);  // halves away from zero
    // NaN and infinity pass through the rounding unchanged, and turning either into an integer is
    // undefined, so they are caught here and shown as a dash. A zoom of 0.125 gives 12.5, which
    // rounds to 13 and shows as "13%".
    if (!std::isfinite(percent))
        return QStringLiteral("\u2013%");
    return QString::number(qint64(percent)) + u'%';
}

// ---- HeaderButton ------------------------------------------------------------------------------

HeaderButton::HeaderButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), color_(color)
{
    setText(text);
    setFont(font);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Connected for every button, with or without a menu: openPopup does nothing when none was
    // set, so a plain button such as Place just adds its own handler for clicked.
    connect(this, &QAbstractButton::clicked, this, &HeaderButton::openPopup);
}

QSize HeaderButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label width of 0 means none was fixed, and the text sets the width. The 8 px added to the
    // height leave 4 above and 4 below, as the text is drawn centred.
    return {labelWidth_ > 0 ? labelWidth_ : metrics.horizontalAdvance(text()), metrics.height() + 8};
}

void HeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fading the pen is the only sign of state. Disabled is tested first, so it wins over pressed.
    QColor c = color_;
    if (!isEnabled())
        c.setAlphaF(0.35);
    else if (isDown())
        c.setAlphaF(0.6);
    painter.setPen(c);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void HeaderButton::openPopup()
{
    // The menu is held by a QPointer, so one that was deleted counts as none. The point is the
    // button's lower left corner in screen coordinates.
    if (popup_)
        popup_->popup(mapToGlobal(QPoint(0, height())));
}

// ---- WorkspaceButton ---------------------------------------------------------------------------

WorkspaceButton::WorkspaceButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The flag is false already; the call is for the font, which the size hint and the painting
    // depend on.
    setCurrent(false);
}

void WorkspaceButton::setCurrent(bool current)
{
    current_ = current;
    // The two weights can differ in width, so the layout has to ask for the size hint again as
    // well as the button being repainted.
    setFont(Swiss::font(12, current ? QFont::Medium : QFont::Normal));
    updateGeometry();
    update();
}

QSize WorkspaceButton::sizeHint() const
{
    // 5 px above the label, the label, 3 px, the 1-px bar.
    const QFontMetrics metrics(font());
    // These heights must match the ones in paintEvent, or the bar under the label is cut off.
    return {metrics.horizontalAdvance(text()), 5 + metrics.height() + 3 + 1};
}

void WorkspaceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(current_ ? Swiss::ink : Swiss::sub);
    const QRect text(0, 5, width(), metrics.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, this->text());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a text height
    // of 15 the label fills rows 5 to 19 and the bar is drawn on row 23, the last of the 24 that
    // sizeHint asks for.
    if (current_)
        painter.fillRect(QRect(0, text.bottom() + 1 + 3, metrics.horizontalAdvance(this->text()), 1), Swiss::ink);
}

// ---- HeaderBar ---------------------------------------------------------------------------------

HeaderBar::HeaderBar(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setFixedHeight(height);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    title_ = label(QStringLiteral("Quorl"), Swiss::font(13, QFont::Medium), Swiss::ink, this);
    documentGroup_ = new QWidget(this);
    documentGroup_->setAttribute(Qt::WA_TransparentForMouseEvents);
    separator_ = label(QStringLiteral("  /  "), Swiss::font(13), Swiss::rule2, documentGroup_);
    name_ = label(QString(), Swiss::font(13), Swiss::ink, documentGroup_);
    name_->setBoxWidth(0);
    edited_ = label(QStringLiteral("  Edited"), Swiss::font(11), Swiss::quiet, documentGroup_);
    auto *documentRow = new QHBoxLayout(documentGroup_);
    documentRow->setContentsMargins(0, 0, 0, 0);
    documentRow->setSpacing(0);
    documentRow->addWidget(separator_);
    documentRow->addWidget(name_, 1);
    documentRow->addWidget(edited_);

    editorGroup_ = new QWidget(this);
    zoom_ = new HeaderButton(QString(), Swiss::font(12), Swiss::sub, editorGroup_);
    // Fixed, so that the buttons beside it stay put when the text goes from "50%" to "100%".
    zoom_->setFixedLabelWidth(52);
    place_ = new HeaderButton(QStringLiteral("Place"), Swiss::font(12), Swiss::ink, editorGroup_);
    place_->setToolTip(QStringLiteral("Place an image or video   %1 \u2014 or drop files on the canvas")
                           .arg(QKeySequence(QStringLiteral("Ctrl+Shift+P")).toString(QKeySequence::NativeText)));
    export_ = new HeaderButton(QStringLiteral("Export"), Swiss::font(12, QFont::Medium), Swiss::ink, editorGroup_);
    export_->setFixedLabelWidth(52);
    auto *editorRow = new QHBoxLayout(editorGroup_);
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->setSpacing(0);
    editorRow->addWidget(zoom_);
    editorRow->addWidget(space(12, editorGroup_));
    editorRow->addWidget(place_);
    editorRow->addWidget(space(18, editorGroup_));
    editorRow->addWidget(export_);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(0);
    row->addWidget(title_);
    row->addWidget(documentGroup_);
    row->addStretch(1);
    // The model is dereferenced here, so the constructor needs a real one, though later calls cope
    // with its loss. Without a badge the gap after it is left out too.
    if (QWidget *badge = WindowPlaces::recordingBadge(*model, this)) {
        row->addWidget(badge);
        row->addWidget(space(14, this));
    }
    row->addWidget(editorGroup_);

    // Zoom: each item acts on the canvas and waits for one.
    auto *zoomMenu = new QMenu(this);
    // The canvas and the zoom are read when the item is triggered, not when the menu is built, so
    // each step starts from the current zoom.
    const auto zoomItem = [this, zoomMenu](const QString &title, auto act) {
        QAction *a = addMenuItem(zoomMenu, title);
        connect(a, &QAction::triggered, this, [this, act] {
            if (model_ && model_->canvasView())
                act(model_->canvasView(), model_->zoom());
        });
    };
    // The canvas is called by method name, so the compiler does not check it: renaming setZoom or
    // fit there, or changing the argument type, would fail only at run time. From a zoom of 1,
    // Zoom In asks for 1.5, and Zoom Out from there returns to 1.
    zoomItem(QStringLiteral("Zoom In"), [](QObject *c, double z) { QMetaObject::invokeMethod(c, "setZoom", Q_ARG(double, z * 1.5)); });
    zoomItem(QStringLiteral("Zoom Out"), [](QObject *c, double z) { QMetaObject::invokeMethod(c, "setZoom", Q_ARG(double, z / 1.5)); });
    zoomItem(QStringLiteral("Fit Artboard"), [](QObject *c, double) { QMetaObject::invokeMethod(c, "fit"); });
    zoomItem(QStringLiteral("Actual Size"), [](QObject *c, double) { QMetaObject::invokeMethod(c, "setZoom", Q_ARG(double, 1.0)); });
    // Whether there is a canvas can change between openings, so the items are enabled or disabled
    // each time the menu is about to show.
    connect(zoomMenu, &QMenu::aboutToShow, this, [this, zoomMenu] {
        for (QAction *a : zoomMenu->actions())
            a->setEnabled(model_ && model_->canvasView());
    });
    zoom_->setPopup(zoomMenu);

    connect(place_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            model_->importWithPanel();
    });

    auto *exportMenu = new QMenu(this);
    connect(exportMenu->addAction(QStringLiteral("PNG \u2014 Current Frame")), &QAction::triggered, this, [this] {
        if (model_)
            model_->exportPNG(2);
    });
    connect(exportMenu->addAction(QStringLiteral("PDF \u2014 Vector")), &QAction::triggered, this, [this] {
        if (model_)
            model_->exportPDF();
    });
    connect(exportMenu->addAction(QStringLiteral("Video\u2026")), &QAction::triggered, this, [this] {
        if (model_)
            model_->setShowExport(true);
    });
    export_->setPopup(exportMenu);

    // The workspace switch floats over the middle of the bar.
    switch_ = new QWidget(this);
    auto *switchRow = new QHBoxLayout(switch_);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(22);
    // Index 0 is design and 1 is motion; refresh marks the buttons by the same indexes.
    for (int i = 0; i < 2; ++i) {
        const WorkspaceMode mode = i == 0 ? WorkspaceMode::design : WorkspaceMode::motion;
        modes_[i] = new WorkspaceButton(i == 0 ? QStringLiteral("Design") : QStringLiteral("Motion"), switch_);
        switchRow->addWidget(modes_[i]);
        // The model's setter runs its side effects even when the mode stays (design stops playback).
        connect(modes_[i], &QAbstractButton::clicked, this, [this, mode] {
            if (model_)
                model_->setMode(mode);
        });
    }

    // Dragging the bar's free area moves the window; a double click maximises it.
    WindowChrome::makeDragArea(this);

    // The loop needs signals of one and the same signature, since the list has a single element
    // type.
    for (auto signal : {&EditorModel::showStartChanged, &EditorModel::fileURLChanged, &EditorModel::importedNameChanged,
                        &EditorModel::isDirtyChanged, &EditorModel::modeChanged, &EditorModel::zoomChanged})
        connect(model, signal, this, &HeaderBar::refresh);
    refresh();
}

// isHidden tells whether the group itself was hidden. isVisible would also be false while the
// window is not yet shown.
QString HeaderBar::nameText() const { return documentGroup_->isHidden() ? QString() : name_->text(); }

// Hiding the group does not mark its children as hidden, so both are asked.
bool HeaderBar::showsEditedMarker() const { return !edited_->isHidden() && !documentGroup_->isHidden(); }

QString HeaderBar::zoomText() const { return zoom_->text(); }

void HeaderBar::refresh()
{
    if (!model_)
        return;
    const bool start = model_->showStart();
    documentGroup_->setHidden(start);
    editorGroup_->setHidden(start);
    switch_->setHidden(start);
    name_->setText(model_->documentName());
    edited_->setHidden(!model_->isDirty());
    zoom_->setText(zoomLabel(model_->zoom()));
    zoom_->update();
    modes_[0]->setCurrent(model_->mode() == WorkspaceMode::design);
    modes_[1]->setCurrent(model_->mode() == WorkspaceMode::motion);
    // These come last: the current button's font changes the width of the switch, and the "Edited"
    // marker takes room from the name.
    fitName();
    placeSwitch();
}

void HeaderBar::placeSwitch()
{
    // No layout manages the switch, so it is sized and centred by hand, then raised above its
    // siblings. In a bar 1000 px wide, a switch of 100 starts at 450.
    switch_->adjustSize();
    switch_->move((width() - switch_->width()) / 2, (height - switch_->height()) / 2);
    switch_->raise();
}

// A long name gives way (truncated with an ellipsis) before it reaches the workspace switch.
void HeaderBar::fitName()
{
    // Size hints are used because placeSwitch, which gives the switch its real size, runs
    // afterwards. With a bar of 1000 and a switch of 100, the limit is 450 less a 24 px gap, 426.
    // Taking off the inset of 16 and, say, 40 for the title, 20 for the separator and 50 for the
    // marker leaves 300 for the name.
    const int switchLeft = (width() - switch_->sizeHint().width()) / 2 - 24;
    const int room = switchLeft - inset - title_->sizeHint().width() - separator_->sizeHint().width() - (edited_->isHidden() ? 0 : edited_->sizeHint().width());
    // In a narrow window the room can shrink to nothing or below; the limit then stays at 40 px.
    name_->setMaximumWidth(std::max(room, 40));
}

void HeaderBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitName();
    placeSwitch();
}

}  // namespace quorl
