/*
 * Draws the keyframe diamond and keeps it beside the row it belongs to. A refresh reads the
 * layer's keyframe times through the row's path, turns them and the playhead into a state, hands
 * that to the diamond and then places it; a move, resize or show of the row places it again. A
 * click goes straight to the model, and the diamond changes at the next refresh. The row creates
 * the diamond but hands it to the enclosing section as parent, so it holds it through a guarded
 * pointer.
 */
#include "panels/inspector/keyed_row.h"

#include "widgets/panel_section.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorl {

KeyDiamond::KeyDiamond(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(16, 16);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void KeyDiamond::setState(inspector::DiamondState state)
{
    if (state == state_)
        return;
    state_ = state;
    setToolTip(state == inspector::DiamondState::key ? QStringLiteral("Remove keyframe") : QStringLiteral("Add keyframe at playhead"));
    update();
}

void KeyDiamond::paintEvent(QPaintEvent *)
{
    using inspector::DiamondState;
    if (state_ == DiamondState::none)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(45);
    const QRectF square(-3, -3, 6, 6);
    if (state_ == DiamondState::hollow) {
        p.setPen(QPen(Swiss::quiet, 1));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(state_ == DiamondState::key ? Swiss::red : Swiss::ink);
    }
    p.drawRect(square);
}

KeyedRow::KeyedRow(EditorModel &model, std::optional<LayerRef> layer, EditorModel::AnimatableKeyPath path, QWidget *row,
                   QWidget *parent)
    : QWidget(parent), model_(&model), layer_(std::move(layer)), path_(std::move(path)), row_(row)
{
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(row);
    if (layer_) {
        diamond_ = new KeyDiamond(nullptr);
        connect(diamond_, &QAbstractButton::clicked, this, [this] {
            if (model_ && layer_)
                model_->toggleKeyframe(layer_->id(), path_);
        });
    }
}

KeyedRow::~KeyedRow()
{
    // The diamond lives in the section's margin, not inside the row.
    delete diamond_.data();
}

void KeyedRow::refresh()
{
    if (!diamond_)
        return;
    inspector::DiamondState state = inspector::DiamondState::none;
    if (model_ && model_->mode() == WorkspaceMode::motion) {
        if (std::optional<Layer> layer = model_->document().layer(layer_->id())) {
            // Reading through the path needs a writable layer; the copy is this view's own.
            Layer copy = *layer;
            // A path may yield null for a property the layer lacks; that counts as no keyframes.
            const QList<double> times = std::visit([](auto *value) { return value ? value->keyframeTimes() : QList<double>(); }, path_(copy));
            state = inspector::diamondState(times, model_->currentTime(), true);
        }
    }
    diamond_->setState(state);
    place();
}

void KeyedRow::place()
{
    if (!diamond_)
        return;
    QWidget *host = parentWidget();
    // mapTo needs an ancestor, so climb to the section; without one the direct parent serves.
    while (host && !qobject_cast<PanelSection *>(host))
        host = host->parentWidget();
    if (!host)
        host = parentWidget();
    if (!host)
        return;
    if (diamond_->parentWidget() != host)
        diamond_->setParent(host);
    // In a row 24 px high the 16 px diamond starts 4 px below the top.
    const QPoint at = mapTo(host, QPoint(-30, (height() - 16) / 2));
    diamond_->move(at);
    // Reparenting hides a widget, so its visibility is set after that, from the row's own and the
    // state.
    diamond_->setVisible(isVisible() && diamond_->state() != inspector::DiamondState::none);
    diamond_->raise();
}

void KeyedRow::moveEvent(QMoveEvent *) { place(); }
void KeyedRow::resizeEvent(QResizeEvent *) { place(); }
void KeyedRow::showEvent(QShowEvent *) { place(); }
void KeyedRow::hideEvent(QHideEvent *)
{
    // Not being the row's child, the diamond does not vanish with it by itself.
    if (diamond_)
        diamond_->hide();
}

}  // namespace quorl
