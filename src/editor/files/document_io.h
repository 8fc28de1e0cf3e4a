#pragma once

// Reading and writing a document file without blocking the window: the bytes are read and
// decoded, or encoded and written, on a worker thread, and the caller resumes on its own thread
// with the result.

#include "model/document.h"

#include <QCoroTask>

#include <optional>

class QThreadPool;

namespace quorl {

struct DocumentRead {
    std::optional<QuorlDocument> document;
    QString error;  // for the user, when there is no document

    explicit operator bool() const { return document.has_value(); }
};

// Waits first for the writes of that file asked for before it (saveDocumentFile), so that what
// it reads is what was last saved.
QCoro::Task<DocumentRead> readDocumentFile(QString path);

// The same work, synchronously (headless runs, tests).
DocumentRead readDocumentFileNow(const QString &path);

// Writes the document (a copy: the caller may change its own meanwhile) to the file atomically,
// as writeDocumentFile does. Nothing when written, else the reason, for the user.
QCoro::Task<std::optional<QString>> saveDocumentFile(QuorlDocument doc, QString path);
// The one thread those writes take turns on, in the order they were asked for, so that a later
// save of a file is never overwritten by an earlier one. It waits for them at the program's end.
QThreadPool &documentWrites();

}  // namespace quorl
