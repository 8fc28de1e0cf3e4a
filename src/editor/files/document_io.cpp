#include "editor/files/document_io.h"

#include "model/local_file.h"
#include "model/memory_reuse.h"
#include "render/memory_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace quorl {

namespace {

// Documents hold images as text; anything far beyond what a person could make is refused
// before it is read into memory.
constexpr qint64 maxDocumentBytes = qint64(2) << 30;

DocumentRead failure(const QString &name, const QString &detail)
{
    return {std::nullopt, QStringLiteral("Couldn\u2019t open \u201c%1\u201d: %2").arg(name, detail)};
}

// Writing and its failures stay on the worker: an exception must not cross the thread boundary.
std::optional<QString> saveDocumentFileNow(const QuorlDocument &doc, const QString &path)
{
    QString failure;
    try {
        if (writeDocumentFile(doc, path, &failure))
            return std::nullopt;
    } catch (const EncodeError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
    return failure;
}

// The same file, however its path is spelt: through links, and before it exists (a first save).
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

// The last write asked for of each file. The writes take turns, so once it has ended, so have
// all those asked for before it.
class LastWrites {
public:
    void record(const QString &path, const QFuture<void> &write)
    {
        const QMutexLocker lock(&mutex_);
        writes_.removeIf([](const auto &entry) { return entry.value().isFinished(); });
        writes_.insert(fileKey(path), write);
    }
    QFuture<void> of(const QString &path)
    {
        const QMutexLocker lock(&mutex_);
        return writes_.value(fileKey(path));
    }

private:
    QMutex mutex_;
    QHash<QString, QFuture<void>> writes_;
};

LastWrites &lastWrites()
{
    static LastWrites writes;
    return writes;
}

}  // namespace

DocumentRead readDocumentFileNow(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    FileRead read = readRegularFile(path, maxDocumentBytes);
    if (!read.bytes)
        return {std::nullopt, read.error};
    // What the reading took on its way (the file's text, what it parsed it into) goes back
    // when it is done, not kept by this thread of the pool for whatever it does next.
    const auto giveBack = qScopeGuard([&read] {
        read.bytes.reset();
        MemoryReuse::giveBackThisThread();
    });
    try {
        return {readDocument(*read.bytes, {MemoryGuard::documentPixelBudget()}), QString()};
    } catch (const DecodeError &e) {
        return failure(name, e.message());
    }
}

QCoro::Task<DocumentRead> readDocumentFile(QString path)
{
    // Opening a file while it is being saved would show, and then keep as that file's, what the
    // save is replacing.
    QFuture<void> written = lastWrites().of(path);
    co_await written;
    // GCC 12 can destroy temporaries of a co_await expression twice; awaiting a named future
    // keeps every non-trivial object in a named local.
    QFuture<DocumentRead> job = QtConcurrent::run(readDocumentFileNow, path);
    DocumentRead result = co_await job;
    co_return result;
}

QThreadPool &documentWrites()
{
    static QThreadPool pool;
    static const bool oneAtATime = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(oneAtATime);
    return pool;
}

QCoro::Task<std::optional<QString>> saveDocumentFile(QuorlDocument doc, QString path)
{
    QFuture<std::optional<QString>> job = QtConcurrent::run(&documentWrites(), saveDocumentFileNow, std::move(doc), path);
    lastWrites().record(path, QFuture<void>(job));
    std::optional<QString> failure = co_await job;
    co_return failure;
}

}  // namespace quorl
