#pragma once

// A copy of layers made in this program, as other programs see it. Its bytes for them (the
// layers' document text, the PNG of the artboard) are made on workers after the copy, and a
// request for them never holds the window: one that comes before they are made gets nothing at
// once, unless the platform's side holds it until they are (ClipboardRequests on X11).

#include <QFuture>
#include <QString>

#include <functional>

class QMimeData;

namespace quorl::ClipboardCopy {

// The type a copy made here offers beside its own while its bytes are still being made. Asked
// for, it answers at once: bytes until they are all made, nothing after. Another program of
// ours pastes only once it answers nothing.
QString makingType();

// When the bytes of `type` (all of them for an empty type) are made, `data` being a copy made
// here; a finished future for any other data or type.
QFuture<void> made(const QMimeData *data, const QString &type = {});

// Called on the worker before each copy's bytes are made: tests hold the making there.
void setMakingHook(std::function<void()> hook);

}  // namespace quorl::ClipboardCopy
