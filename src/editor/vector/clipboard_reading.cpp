/*
 * Sends clipboard reads to the installed reader, or to the toolkit's own read on the calling
 * thread when none is installed.
 */
#include "editor/vector/clipboard_reading.h"

#include <QMimeData>
#include <QMutex>
#include <QFuture>

#include <utility>

namespace quorl::ClipboardReading {

namespace {

QMutex installed;

Reader &reader()
{
    static Reader r;
    return r;
}

}  // namespace

void install(Reader r)
{
    const QMutexLocker lock(&installed);
    reader() = std::move(r);
}

QFuture<std::optional<QByteArray>> read(const QMimeData &data, const QString &type, const Bitmap::Abandoned &abandoned)
{
    // Copied under the lock but called outside it, so a slow reader never blocks install() or
    // another read.
    Reader r;
    {
        const QMutexLocker lock(&installed);
        r = reader();
    }
    if (r)
        return r(data, type, abandoned);
    return QtFuture::makeReadyFuture(readHere(data, type));
}

std::optional<QByteArray> readHere(const QMimeData &data, const QString &type)
{
    QByteArray bytes = data.data(type);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

}  // namespace quorl::ClipboardReading
