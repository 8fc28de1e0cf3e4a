#pragma once

// Another program's bytes on the clipboard, read without holding the window. The toolkit reads
// them on the window's thread and waits there for the program that copied: on X11 a round trip
// to it for each question, as long as that program takes to answer when it is busy, and a
// transfer piece by piece for large bytes. A key pressed meanwhile (Ctrl+Q among them) waits
// behind it. A platform that can read elsewhere installs its reader here (X11: a connection of
// its own on a worker); otherwise the toolkit's is used, on the calling thread.

#include "model/pixel_image.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

namespace quorl::ClipboardReading {

// The bytes of `type` on the clipboard: nothing when it holds none of that type or the program
// that copied did not answer, and nothing as soon as `abandoned` holds (asked from the reading
// thread). `data` is the clipboard's data at the call, read only during the call.
using Reader = std::function<QFuture<std::optional<QByteArray>>(const QMimeData &data, const QString &type,
                                                                 const Bitmap::Abandoned &abandoned)>;

// Replaces the reader (an empty one brings the toolkit's back).
void install(Reader reader);

// Through the reader installed.
QFuture<std::optional<QByteArray>> read(const QMimeData &data, const QString &type, const Bitmap::Abandoned &abandoned);

// The toolkit's read, on the calling thread: empty bytes read as nothing.
std::optional<QByteArray> readHere(const QMimeData &data, const QString &type);

}  // namespace quorl::ClipboardReading
