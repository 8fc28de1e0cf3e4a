#include "color_panel_bridge.h"

#include <QColorDialog>
#include <QCoreApplication>

namespace quorl {

ColorPanelBridge::ColorPanelBridge(QObject *parent) : QObject(parent) {}

ColorPanelBridge &ColorPanelBridge::shared()
{
    // A child of the application, so it goes with it; the panel itself is closed and deleted
    // when the event loop ends, while widgets can still be deleted safely.
    static QPointer<ColorPanelBridge> bridge;
    if (!bridge) {
        bridge = new ColorPanelBridge(QCoreApplication::instance());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, bridge, [] {
            if (bridge && bridge->panel_)
                delete bridge->panel_;
        });
    }
    return *bridge;
}

QColorDialog *ColorPanelBridge::panel()
{
    if (!panel_) {
        panel_ = new QColorDialog;
        panel_->setObjectName(QStringLiteral("colorPanel"));
        panel_->setWindowTitle(QObject::tr("Colors"));
        // A floating palette: no OK or Cancel, every movement reports (continuous), with the
        // opacity slider; our own dialog, since a native one reports only when it closes.
        panel_->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        panel_->setWindowFlag(Qt::Tool);
        // Brought to the front without taking the keys from the window that opened it.
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setModal(false);
        connect(panel_, &QColorDialog::currentColorChanged, this, &ColorPanelBridge::changed);
    }
    return panel_;
}

bool ColorPanelBridge::isPanelVisible() const { return panel_ && panel_->isVisible(); }

void ColorPanelBridge::drop()
{
    onChange_ = nullptr;
    owner_ = nullptr;
    disconnect(ownerGone_);
}

void ColorPanelBridge::open(const QObject *owner, const RGBA &initial, std::function<void(const RGBA &)> onChange)
{
    QColorDialog *dialog = panel();
    drop();
    dialog->setCurrentColor(initial.toColor());
    onChange_ = std::move(onChange);
    owner_ = owner;
    if (owner)
        ownerGone_ = connect(owner, &QObject::destroyed, this, [this, owner] {
            if (owner_ == owner)
                drop();
        });
    dialog->show();
    dialog->raise();
}

void ColorPanelBridge::release(const QObject *owner)
{
    if (owner && owner == owner_)
        drop();
}

void ColorPanelBridge::changed(const QColor &color)
{
    if (!onChange_)
        return;
    // A copy: the callback may open the panel for someone else.
    const auto call = onChange_;
    call(RGBA::fromColor(color));
}

}  // namespace quorl
