#pragma once

// Reading a document file without blocking the window: the bytes are read and decoded on a
// worker thread and the caller resumes on its own thread with the result.

#include "model/document.h"

#include <QCoroTask>

#include <optional>

namespace quorl {

struct DocumentRead {
    std::optional<QuorlDocument> document;
    QString error;  // for the user, when there is no document

    explicit operator bool() const { return document.has_value(); }
};

QCoro::Task<DocumentRead> readDocumentFile(const QString &path);

// The same work, synchronously (headless runs, tests).
DocumentRead readDocumentFileNow(const QString &path);

}  // namespace quorl
