// The program's side of the PDF import: loads the importer's module once and calls through its
// table.

#include "pdf/pdf_import.h"

#include "model/media_error.h"
#include "model/memory_reuse.h"
#include "model/module_loader.h"

#include <stdexcept>

namespace quorl::PDFImport {

namespace {

const Module &module()
{
    // Filled by the initialiser of `loaded` below and kept for the life of the program, since the
    // message is needed again by each later call after a failed load.
    static QString error;
    static const Module *const loaded = [] {
        const Module *table = Modules::table<Module>(QLatin1String(moduleFile), moduleEntry, moduleVersion, error);
        // Passes the program's memory setting on before the table is handed out, so no import can
        // run ahead of it.
        if (table)
            table->followProgram(MemoryReuse::keepsFreedMemory());
        return table;
    }();
    // Thrown outside the initialiser on purpose: an exception inside it would leave `loaded`
    // uninitialised and the next call would load again. Here a null result is remembered and
    // reported the same way each time.
    if (!loaded)
        throw MediaError(QStringLiteral("Couldn't load the PDF importer: %1.").arg(error));
    return *loaded;
}

// The counterpart of the module's `guarded`: turns the Failure back into an exception on this
// side, and returns normally for `none`.
void rethrow(const Failure &failure)
{
    switch (failure.kind) {
    case Failure::Kind::none:
        return;
    case Failure::Kind::cancelled:
        throw PDFImportCancelled();
    case Failure::Kind::media:
        throw MediaError(failure.message);
    case Failure::Kind::other:
        throw std::runtime_error(failure.message.toStdString());
    }
}

}  // namespace

QuorlDocument makeDocument(const QString &path, quint64 imageBytes, PDFImportProgress *progress, QString *notice)
{
    QuorlDocument out;
    QString said;
    Failure failure;
    module().makeDocument(path, imageBytes, progress, out, said, failure);
    rethrow(failure);
    // Reached only when `rethrow` returned, so a failed import leaves the caller's string
    // untouched.
    if (notice)
        *notice = said;
    return out;
}

Page importPage(const QString &path, int requested, double duration, quint64 imageBytes, quint64 heldBytes,
                PDFImportProgress *progress, QString *notice)
{
    Page out;
    QString said;
    Failure failure;
    module().importPage(path, requested, duration, imageBytes, heldBytes, progress, out, said, failure);
    rethrow(failure);
    if (notice)
        *notice = said;
    return out;
}

Layer group(const QString &name, const QList<Layer> &children, bool hidden, double duration)
{
    Layer out(LayerKind::group, QString());
    module().group(name, children, hidden, duration, out);
    return out;
}

}  // namespace quorl::PDFImport
