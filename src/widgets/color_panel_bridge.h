#pragma once

// The application's one colour panel (a non-modal colour dialog) and the single object that
// stands between it and whichever control opened it last. An opener hands over a callback;
// the panel's changes go to that callback only, until the next opener replaces it. The
// callback is dropped as soon as its owner is destroyed, so the panel never writes into a view
// or window that no longer exists.

#include "model/rgba.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QColorDialog;

namespace quorl {

class ColorPanelBridge : public QObject {
    Q_OBJECT
public:
    // Made on first use, for the life of the application.
    static ColorPanelBridge &shared();

    // Shows the panel set to `initial` and routes its changes to `onChange` from now on. The
    // previous opener's callback is dropped first, so setting the colour never reaches it.
    void open(const QObject *owner, const RGBA &initial, std::function<void(const RGBA &)> onChange);
    // Drops the callback when `owner` is the current opener (a control that lets go early).
    void release(const QObject *owner);

    // The current opener; null before the first open and once the opener is gone.
    const QObject *owner() const { return owner_; }
    bool hasListener() const { return bool(onChange_); }
    bool isPanelVisible() const;
    // The dialog itself, made on first use.
    QColorDialog *panel();

public Q_SLOTS:
    // The panel's report of a colour: handed to the current opener, if any.
    void changed(const QColor &color);

private:
    explicit ColorPanelBridge(QObject *parent);
    void drop();

    QPointer<QColorDialog> panel_;
    std::function<void(const RGBA &)> onChange_;
    const QObject *owner_ = nullptr;
    QMetaObject::Connection ownerGone_;
};

}  // namespace quorl
