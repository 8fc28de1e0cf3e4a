#include "document_io.h"

#include <QFile>
#include <QFileInfo>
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

}  // namespace

DocumentRead readDocumentFileNow(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(name, file.errorString() + QLatin1Char('.'));
    if (file.size() > maxDocumentBytes)
        return failure(name, QStringLiteral("the file is too large to be a document."));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(name, file.errorString() + QLatin1Char('.'));
    try {
        return {readDocument(bytes), QString()};
    } catch (const DecodeError &e) {
        return failure(name, e.message());
    }
}

QCoro::Task<DocumentRead> readDocumentFile(const QString &path)
{
    // GCC 12 can destroy temporaries of a co_await expression twice; awaiting a named future
    // keeps every non-trivial object in a named local.
    QFuture<DocumentRead> job = QtConcurrent::run(readDocumentFileNow, path);
    DocumentRead result = co_await job;
    co_return result;
}

}  // namespace quorl
