#pragma once

// PDF and Illustrator import as the rest of the program reaches it. The importer and the
// libraries it reads files with (qpdf, lcms2, OpenJPEG, libjpeg and theirs) form a module of
// their own, loaded at the first import: a launch maps none of them. Loading it is safe from
// any thread.

#include "model/document.h"
#include "pdf/pdf_progress.h"

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>

namespace quorl::PDFImport {

// "pdf" and "ai": compared with a file's lower-cased extension.
inline const QSet<QString> &fileExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("pdf"), QStringLiteral("ai")};
    return extensions;
}
inline bool isImportable(const QString &path) { return fileExtensions().contains(QFileInfo(path).suffix().toLower()); }

// One imported page: displayed size in points, paper colour, top-level layers bottom first.
struct Page {
    QSizeF size;
    RGBA background{1, 1, 1, 1};
    QList<Layer> layers;
};

// The whole file as a new document, one artboard per page. Throws MediaError (also when the
// module cannot be loaded, and when its images would take more memory than `imageBytes`, the
// budget for a document's images), and PDFImportCancelled when `progress` was cancelled. An
// import that had to leave something out says what in `notice` (empty when it took everything).
QuorlDocument makeDocument(const QString &path, quint64 imageBytes, PDFImportProgress *progress = nullptr,
                           QString *notice = nullptr);
// Page `requested` (clamped to the file's pages) on its own, for placing, into a document that
// holds `heldBytes` of that budget already (its images and layers); throws as above.
Page importPage(const QString &path, int requested, double duration, quint64 imageBytes, quint64 heldBytes,
                PDFImportProgress *progress, QString *notice = nullptr);
// Why an import of `file` that ran out of memory before its budget told it to stop has nothing.
inline QString outOfMemory(const QString &file)
{
    return QStringLiteral("Couldn\u2019t import \u201c%1\u201d: there was not enough memory left to read it.")
        .arg(QFileInfo(file).fileName());
}
// The group an imported page's layers are placed in.
Layer group(const QString &name, const QList<Layer> &children, bool hidden, double duration);

// ---- between the program and the module ----

// How a call into the module ended, so that no exception crosses from one to the other.
struct Failure {
    enum class Kind { none, cancelled, media, other } kind = Kind::none;
    QString message;
};

// What the module gives: the entry point below returns its table.
struct Module {
    int version;
    void (*makeDocument)(const QString &path, quint64 imageBytes, PDFImportProgress *progress, QuorlDocument &out,
                         QString &notice, Failure &failure);
    void (*importPage)(const QString &path, int requested, double duration, quint64 imageBytes, quint64 heldBytes,
                       PDFImportProgress *progress, Page &out, QString &notice, Failure &failure);
    void (*group)(const QString &name, const QList<Layer> &children, bool hidden, double duration, Layer &out);
    // Called once after loading: the module holds its own copy of the code that decides how
    // freed memory is kept (MemoryReuse), and learns from this what the program chose.
    void (*followProgram)(bool keepsFreedMemory);
};
// Changes whenever the table or the types it passes change, so a stale module is refused.
inline constexpr int moduleVersion = 6;
inline constexpr char moduleEntry[] = "quorl_pdf_import_module";
inline constexpr char moduleFile[] = "quorl-pdf.so";

}  // namespace quorl::PDFImport
