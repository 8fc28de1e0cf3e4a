#include "editor/editor_model.h"
#include "editor/files/document_io.h"
#include "editor/files/format_preset.h"
#include "editor/files/recents.h"
#include "editor_test_support.h"
#include "held_writes.h"
#include "../support/fifo.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace quorl;
using namespace quorl::test;

namespace {

class EditorFilesTest : public EditorFolderFixture {
protected:
    PrivateSettings settings;

    // Runs once, before the first test of the suite, so the settings are already redirected when a
    // test begins its own.
    static void SetUpTestSuite() { PrivateSettings::redirect(); }

    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once, before the base fixture is prepared, and the
        // test body is then skipped. TearDown still runs in that case.
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("editor-files")));
        EditorFolderFixture::SetUp();
    }

    void TearDown() override { settings.end(); }

    // The file closes as the function returns, so the bytes are flushed before the caller uses the
    // path. A failed open is reported, yet the path is returned all the same.
    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    // A file that cannot be opened gives an empty array, so a missing file and an empty one look
    // alike to the caller.
    QByteArray readBytes(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A document file with one layer of that name.
    QString documentFile(const QString &name, const QString &layerName)
    {
        // Written straight from a document rather than through the model, so the model's file,
        // unsaved flag and recent files stay untouched.
        QuorlDocument doc;
        doc.layers() = {shape(layerName)};
        return writeBytes(name, writeDocument(doc));
    }
    QString imageFile(const QString &name) const
    {
        QImage image(4, 3, QImage::Format_RGBA8888);
        image.fill(Qt::red);
        // The format is named outright, so the file holds a PNG whatever the spelling of its
        // extension.
        EXPECT_TRUE(image.save(path(name), "PNG"));
        return path(name);
    }
    // waitFor runs an event loop until the task ends, so work queued on this thread gets its turn.
    // Simply blocking would keep a task that resumes here from ever finishing.
    bool load(const QString &file) { return QCoro::waitFor(model.load(file)); }
    // The file commands, waited for: the writing is done on a worker thread.
    bool write(const QString &file) { return QCoro::waitFor(model.write(file)); }
    bool save() { return QCoro::waitFor(model.save()); }
    bool saveAs() { return QCoro::waitFor(model.saveAs()); }
    // An edited document with history, a file and unsaved changes.
    void makeEditedState(const QString &file)
    {
        // The checkpoint comes before the change so that the history step holds the state to go
        // back to. The file is only named, not written. A failing assertion leaves this helper but
        // not the test that called it.
        model.setFileURL(file);
        model.checkpoint();
        model.mutateDocument([](QuorlDocument &d) { d.layers() = {shape(QStringLiteral("Unsaved"))}; });
        ASSERT_TRUE(model.isDirty());
    }
};

}  // namespace

// ---- writing -----------------------------------------------------------------------------

TEST_F(EditorFilesTest, WriteMakesTheFileTheDocumentsAndRecordsIt)
{
    model.mutateDocument([](QuorlDocument &d) { d.layers() = {shape(QStringLiteral("Kept"))}; });
    // Set by hand so that the cleared flag below is known to be the work of the write and not just
    // the state the model started in.
    model.setDirty(true);
    const QString file = path(QStringLiteral("Poster.quorl"));

    EXPECT_TRUE(write(file));

    EXPECT_EQ(model.fileURL(), file);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.documentName(), QStringLiteral("Poster"));
    EXPECT_EQ(readDocument(readBytes(file)), model.document());
    EXPECT_EQ(Recents::paths(), QStringList{file});
    EXPECT_TRUE(ui.alerts.isEmpty());

    // Another file in between, then the first again: one entry each, newest first.
    EXPECT_TRUE(write(path(QStringLiteral("Other.quorl"))));
    // Writing the first file again moves its entry to the front instead of adding a third one.
    EXPECT_TRUE(write(file));
    EXPECT_EQ(Recents::paths(), (QStringList{file, path(QStringLiteral("Other.quorl"))}));
}

TEST_F(EditorFilesTest, FailedWriteChangesNothingHereOrOnDisk)
{
    const QString old = documentFile(QStringLiteral("Old.quorl"), QStringLiteral("On disk"));
    const QByteArray before = readBytes(old);
    makeEditedState(old);
    // A value that cannot be read back refuses the whole write.
    model.mutateDocument([](QuorlDocument &d) { d.layers()[0]->opacity.base = std::numeric_limits<double>::infinity(); });

    EXPECT_FALSE(write(old));
    // The text is checked up to the colon, since the reason that follows may differ. The assertion
    // guards the index into the list.
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(ui.alerts[0].startsWith(QStringLiteral("Couldn\u2019t save \u201cOld.quorl\u201d: "))) << ui.alerts[0].toStdString();
    EXPECT_EQ(readBytes(old), before);
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.fileURL(), old);
    EXPECT_TRUE(Recents::paths().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Old.quorl")});  // no temporary left
}

TEST_F(EditorFilesTest, WriteToAPlaceThatCannotHoldFilesShowsAnAlert)
{
    // An ordinary file used as a folder makes the path impossible for any user, whereas a
    // write-protected folder would not stop a privileged one.
    const QString notAFolder = writeBytes(QStringLiteral("plain"), "x");
    model.setFileURL(path(QStringLiteral("Before.quorl")));
    model.setDirty(true);

    EXPECT_FALSE(write(notAFolder + QStringLiteral("/Doc.quorl")));

    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.fileURL(), path(QStringLiteral("Before.quorl")));
    EXPECT_TRUE(Recents::paths().isEmpty());
}

TEST_F(EditorFilesTest, SaveAsSuggestsTheFileNameOrTheDocumentName)
{
    // No choice stands for a cancelled panel: the command reports false and the document stays
    // without a file.
    ui.saveChoice = std::nullopt;
    EXPECT_FALSE(saveAs());
    EXPECT_EQ(ui.suggestedName, QStringLiteral("Untitled.quorl"));
    EXPECT_EQ(ui.saveTypes, QStringList{QStringLiteral("quorl")});
    EXPECT_FALSE(model.fileURL());

    model.setImportedName(QStringLiteral("Brochure"));
    saveAs();
    EXPECT_EQ(ui.suggestedName, QStringLiteral("Brochure.quorl"));

    // Once a document has been loaded, its file name is suggested and the imported name no longer
    // counts.
    ASSERT_TRUE(load(documentFile(QStringLiteral("Flyer.quorl"), QStringLiteral("L"))));
    saveAs();
    EXPECT_EQ(ui.suggestedName, QStringLiteral("Flyer.quorl"));

    ui.saveChoice = path(QStringLiteral("Copy.quorl"));
    EXPECT_TRUE(saveAs());
    EXPECT_EQ(model.fileURL(), path(QStringLiteral("Copy.quorl")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Copy.quorl"))));
}

TEST_F(EditorFilesTest, SaveWritesToTheDocumentsFileWithoutAPanel)
{
    ui.saveChoice = path(QStringLiteral("Chosen.quorl"));
    EXPECT_TRUE(save());  // no file yet: the panel
    EXPECT_EQ(ui.savePanels.size(), 1);

    // With a file already set, the second save goes straight to it. The panel count stays at 1,
    // and the new duration read back from disk shows that a write took place.
    model.checkpoint();
    model.mutateDocument([](QuorlDocument &d) { d.duration = 4; });
    EXPECT_TRUE(save());
    EXPECT_EQ(ui.savePanels.size(), 1);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(readDocument(readBytes(path(QStringLiteral("Chosen.quorl")))).duration, 4);
}

// Each call builds pixels of its own. A test that needs layers to share one picture must keep a
// single result and reuse it.
PixelImage redPicture()
{
    QImage pixels(64, 64, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(QColor(200, 30, 40));
    pixels.setColorSpace(QColorSpace::SRgb);
    return PixelImage(pixels);
}

TEST_F(EditorFilesTest, CopiesOfOneImageAreEncodedOncePerSave)
{
    // Two hundred layers duplicated from one picture: one encoding, and they read back sharing.
    const PixelImage one = redPicture();
    model.mutateDocument([&](QuorlDocument &d) {
        for (int i = 0; i < 200; ++i) {
            Layer r(LayerKind::raster, QStringLiteral("Copy"));
            // The layers are given the same picture rather than equal ones, which is what lets the
            // save encode it once.
            r->raster = RasterContent{one};
            d.layers().append(r);
        }
    });
    const QString file = path(QStringLiteral("Copies.quorl"));
    // The counter is a running total that other saves add to, so only the difference around this
    // write means anything.
    const quint64 before = Bitmap::pngEncodings();
    ASSERT_TRUE(write(file));
    EXPECT_EQ(Bitmap::pngEncodings() - before, 1u);

    const QuorlDocument read = readDocument(readBytes(file));
    ASSERT_EQ(read.layers().size(), 200);
    // This compares addresses, not colours: equal pointers show that the layers read back share
    // one pixel buffer. constBits is used because bits could detach the image and give it a buffer
    // of its own.
    for (const Layer &layer : read.layers())
        EXPECT_EQ(layer->raster->image.image().constBits(), read.layers()[0]->raster->image.image().constBits());
    EXPECT_EQ(read.layers()[0]->raster->image, one);
}

TEST_F(EditorFilesTest, TheWindowGoesOnWhileADocumentSaves)
{
    // The document is written on a worker: held there, the save has encoded nothing on this
    // thread, the person keeps editing, and the file gets the document as it was when saved.
    model.mutateDocument([](QuorlDocument &d) {
        Layer picture(LayerKind::raster, QStringLiteral("Saved"));
        picture->raster = RasterContent{redPicture()};
        d.layers() = {picture};
    });
    model.setDirty(true);
    // Kept to compare with the file later, as the model's document moves on while the save is
    // held.
    const QuorlDocument saved = model.document();
    const QString file = path(QStringLiteral("Poster.quorl"));
    // Kept in an optional so that reset can release the writer at a chosen moment instead of at
    // the end of the scope.
    std::optional<HeldWrites> held(std::in_place);
    const quint64 before = Bitmap::pngEncodings();
    QCoro::Task<bool> saving = model.write(file);
    EXPECT_EQ(Bitmap::pngEncodings(), before);
    // Lets queued work run, so the checks below show that the save is really held and has not
    // merely lacked a chance to finish.
    QCoreApplication::processEvents();
    EXPECT_FALSE(saving.isReady());
    EXPECT_FALSE(QFile::exists(file));
    model.checkpoint();
    model.mutateDocument([](QuorlDocument &d) { d.layers().append(shape(QStringLiteral("Meanwhile"))); });
    // From here the write can go ahead. The file must match the copy taken before the edit, not
    // the document as it is now.
    held.reset();
    EXPECT_TRUE(QCoro::waitFor(saving));
    EXPECT_EQ(readDocument(readBytes(file)), saved);
    EXPECT_EQ(model.fileURL(), file);
    EXPECT_TRUE(model.isDirty());  // the edit made meanwhile is not in the file
    EXPECT_TRUE(ui.alerts.isEmpty());

    // Saved again with nothing changed meanwhile: clean.
    EXPECT_TRUE(write(file));
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(readDocument(readBytes(file)), model.document());
}

// Another artboard shown while a save is on its way (picked, or reached by the playhead of a
// sequence) is no edit: the save that lands leaves nothing to ask about.
TEST_F(EditorFilesTest, AnArtboardShownDuringASaveLeavesTheDocumentSaved)
{
    const std::pair<const char *, std::function<void(EditorModel &)>> cases[] = {
        {"picked", [](EditorModel &m) { m.selectArtboard(1); }},
        {"reached by the playhead", [](EditorModel &m) { m.seek(6); }},
    };
    for (const auto &[what, show] : cases) {
        // Each case gets a model of its own, or the second would start with the other artboard
        // already shown and prove nothing.
        EditorModel m(time.clocks());
        m.setUi(&ui);
        m.mutateDocument([](QuorlDocument &d) {
            d.layers() = {shape(QStringLiteral("A"))};
            // The spans run from 0 to 5 and from 5 to 10, so seeking to 6 falls inside the second
            // artboard and makes it the active one.
            d.artboards[0].span = TimeSpan{0, 5};
            Artboard second;
            second.name = QStringLiteral("Second");
            second.span = TimeSpan{5, 10};
            d.artboards.append(second);
        });
        m.checkpoint();
        const QString file = path(QStringLiteral("Sequence.quorl"));
        std::optional<HeldWrites> held(std::in_place);
        QCoro::Task<bool> saving = m.write(file);
        QCoreApplication::processEvents();
        show(m);
        // Makes sure the artboard changed while the save was still held; without that the checks
        // after it would pass for the wrong reason.
        ASSERT_EQ(m.document().activeIndex, 1) << what;
        held.reset();
        EXPECT_TRUE(QCoro::waitFor(saving)) << what;
        // The document now differs from the saved one in its active index, so comparing the two in
        // full would wrongly report unsaved changes.
        EXPECT_FALSE(m.isDirty()) << what;
        EXPECT_EQ(readDocument(readBytes(file)).activeIndex, 0) << what;  // the file as it was asked for
    }
}

TEST_F(EditorFilesTest, SavesLandInTheOrderTheyWereAskedFor)
{
    const QString file = path(QStringLiteral("Poster.quorl"));
    // Held until all three saves have been asked for, so they are waiting together when the writer
    // is released.
    std::optional<HeldWrites> held(std::in_place);
    std::vector<QCoro::Task<bool>> saves;
    for (double duration : {3.0, 4.0, 5.0}) {
        model.checkpoint();
        model.mutateDocument([&](QuorlDocument &d) { d.duration = duration; });
        // The task is kept and not waited for, so the next edit and save begin while this one is
        // pending.
        saves.push_back(model.write(file));
    }
    held.reset();
    for (QCoro::Task<bool> &save : saves)
        EXPECT_TRUE(QCoro::waitFor(save));
    // If a later write could be overtaken, the file might end up with a duration of 3 or 4. The
    // last save also matches the current document, which is why the model is clean.
    EXPECT_EQ(readDocument(readBytes(file)).duration, 5);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Poster.quorl")});
}

TEST_F(EditorFilesTest, ASaveEndingAfterAnotherDocumentCameLeavesThatDocumentAlone)
{
    model.mutateDocument([](QuorlDocument &d) { d.layers() = {shape(QStringLiteral("Old"))}; });
    const QuorlDocument old = model.document();
    const QString file = path(QStringLiteral("Old.quorl"));
    std::optional<HeldWrites> held(std::in_place);
    QCoro::Task<bool> saving = model.write(file);
    // Replaces the document while the old one is still waiting to be written. The edit that
    // follows gives the new one unsaved changes, so a save that wrongly cleared the flag would be
    // noticed.
    model.newDocument(formatPresets().first());
    model.checkpoint();
    model.mutateDocument([](QuorlDocument &d) { d.duration = 2; });
    held.reset();
    EXPECT_TRUE(QCoro::waitFor(saving));
    EXPECT_EQ(readDocument(readBytes(file)), old);
    // Had the finished save set the file here, the next save would put the new document over
    // Old.quorl. The old file was written all the same, so it does appear among the recent files.
    EXPECT_FALSE(model.fileURL());
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(Recents::paths(), QStringList{file});
}

// ---- loading -----------------------------------------------------------------------------

TEST_F(EditorFilesTest, LoadReplacesTheDocumentAndResetsTheWindow)
{
    const QString file = documentFile(QStringLiteral("Flyer.quorl"), QStringLiteral("From file"));
    makeEditedState(path(QStringLiteral("Earlier.quorl")));
    // Moved off 0 so that the reset of the playhead can be seen after loading.
    model.setCurrentTime(4);

    EXPECT_TRUE(load(file));

    EXPECT_EQ(topNames(), QStringList{QStringLiteral("From file")});
    EXPECT_EQ(model.fileURL(), file);
    EXPECT_FALSE(model.isDirty());
    EXPECT_FALSE(model.canUndo());
    EXPECT_FALSE(model.showStart());
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(Recents::paths(), QStringList{file});
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(EditorFilesTest, LoadIgnoresTheExtensionOfDocumentFiles)
{
    // The extension is not the document's own, yet the content is read as a document, and the name
    // is cut at the extension as usual.
    const QString file = documentFile(QStringLiteral("backup.json"), QStringLiteral("Backed up"));
    EXPECT_TRUE(load(file));
    EXPECT_EQ(topNames(), QStringList{QStringLiteral("Backed up")});
    EXPECT_EQ(model.documentName(), QStringLiteral("backup"));
}

TEST_F(EditorFilesTest, FailedLoadLeavesTheWindowAsItWas)
{
    const QString damaged = writeBytes(QStringLiteral("Damaged.quorl"), "{\"version\": 3, \"width\": ");
    const QString notADocument = writeBytes(QStringLiteral("Other.quorl"), "{\"hello\": 1}");
    const QString earlier = path(QStringLiteral("Earlier.quorl"));
    // Three ways to fail: text that breaks off midway, well-formed text that is no document, and a
    // file that is not there.
    for (const QString &file : {damaged, notADocument, path(QStringLiteral("Missing.quorl"))}) {
        ui.alerts.clear();
        makeEditedState(earlier);
        const QuorlDocument before = model.document();
        // Counted inside the loop, after the state is made, because each round adds a checkpoint
        // of its own.
        const qsizetype steps = model.undoStack().size();

        EXPECT_FALSE(load(file));

        ASSERT_EQ(ui.alerts.size(), 1) << file.toStdString();
        EXPECT_TRUE(ui.alerts[0].contains(QFileInfo(file).fileName())) << ui.alerts[0].toStdString();
        EXPECT_EQ(model.document(), before);
        EXPECT_EQ(model.fileURL(), earlier);
        EXPECT_EQ(model.undoStack().size(), steps);
        EXPECT_TRUE(model.isDirty());
        EXPECT_TRUE(Recents::paths().isEmpty());
    }
}

TEST_F(EditorFilesTest, NamedPipesAreRefusedAtOnceWhereverAFileIsOpened)
{
    // Opening a pipe waits for a writer that never comes: the window would hang for good.
    const struct {
        const char *name;
        bool asDocument;  // opened, rather than imported into the document
        // Cases that give only two values keep this empty, so their alert must consist of the
        // common sentence alone.
        const char *before = "";  // what the refusal says first (a picture's own sentence)
    } cases[] = {
        {"pipe.quorl", true},
        {"pipe.pdf", true},
        {"pipe.ai", false},
        {"pipe.png", false, "Couldn't read image pipe.png. "},
        {"pipe.mp4", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Fifo fifo(path(QString::fromUtf8(c.name)));
        // Leaves the test if the pipe could not be created, since a missing file would be refused
        // for another reason.
        ASSERT_TRUE(fifo.made());
        makeEditedState(path(QStringLiteral("Earlier.quorl")));
        const QuorlDocument before = model.document();
        ui.alerts.clear();
        if (c.asDocument) {
            EXPECT_FALSE(load(fifo.path()));
        } else {
            QCoro::waitFor(model.importFiles({fifo.path()}));
            // The deadline turns an alert that never comes into a failed comparison below instead
            // of an endless loop.
            const QDeadlineTimer deadline(patience);  // a movie reports from its own task
            while (ui.alerts.isEmpty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // The right alert is not enough: this also checks that nothing opened the pipe and sat
        // waiting for a writer on the way to it.
        EXPECT_FALSE(fifo.readerWasBlocked());
        EXPECT_EQ(ui.alerts, QStringList{QString::fromUtf8(c.before) + QStringLiteral("\u201c%1\u201d is not a regular file.").arg(c.name)});
        EXPECT_EQ(model.document(), before);
        EXPECT_EQ(model.fileURL(), path(QStringLiteral("Earlier.quorl")));
    }
}

TEST_F(EditorFilesTest, PdfAndIllustratorFilesAreSingledOutInAnyCase)
{
    // Even a valid document under these names goes the PDF way, and is no PDF.
    for (const QString name : {"Drawing.PDF", "Drawing.pdf", "Logo.ai", "Logo.Ai"}) {
        ui.alerts.clear();
        const QString file = documentFile(name, QStringLiteral("Hidden"));
        const QuorlDocument before = model.document();
        EXPECT_FALSE(load(file)) << name.toStdString();
        ASSERT_EQ(ui.alerts.size(), 1);
        // The extension picks the sentence without regard to case: Drawing.PDF gets the PDF one,
        // Logo.Ai the Illustrator one.
        const QString expected = name.endsWith(QLatin1String("pdf"), Qt::CaseInsensitive)
            ? QStringLiteral("Couldn't read %1 as a PDF.").arg(name)
            : QStringLiteral("%1 has no PDF content. In Illustrator, save it with \u201cCreate PDF Compatible File\u201d turned on.").arg(name);
        EXPECT_EQ(ui.alerts[0], expected);
        EXPECT_EQ(model.document(), before);
        EXPECT_FALSE(model.fileURL());
    }
}

TEST_F(EditorFilesTest, OpenAsksForOneDocumentPdfOrIllustratorFile)
{
    EXPECT_FALSE(QCoro::waitFor(model.open()));  // cancelled
    EXPECT_EQ(ui.openPanels.size(), 1);
    EXPECT_EQ(ui.openTypes, (QStringList{"quorl", "pdf", "ai"}));
    EXPECT_FALSE(ui.openMultiple);
    // A cancelled panel leaves the start screen up.
    EXPECT_TRUE(model.showStart());

    ui.openChoice = QStringList{documentFile(QStringLiteral("Chosen.quorl"), QStringLiteral("Opened"))};
    EXPECT_TRUE(QCoro::waitFor(model.open()));
    EXPECT_EQ(topNames(), QStringList{QStringLiteral("Opened")});
}

// ---- importing ---------------------------------------------------------------------------

TEST_F(EditorFilesTest, ImportPanelOffersMediaPdfAndIllustratorFiles)
{
    const QStringList types = EditorModel::importExtensions();
    for (const char *type : {"png", "jpg", "svg", "mp4", "mov", "wav", "mp3", "m4a", "pdf", "ai"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    // Documents are not offered in the import panel, although importFiles does load one when it is
    // handed its path.
    for (const char *type : {"quorl", "txt", "json"})
        EXPECT_FALSE(types.contains(QLatin1String(type))) << type;

    ui.openChoice = QStringList{imageFile(QStringLiteral("a.png")), imageFile(QStringLiteral("b.png"))};
    QCoro::waitFor(model.importWithPanel());
    EXPECT_TRUE(ui.openMultiple);
    EXPECT_EQ(topNames(), (QStringList{"a", "b"}));  // in the panel's order
}

TEST_F(EditorFilesTest, ImportDispatchesByKind)
{
    // An empty alert means none may appear, an asterisk means exactly one with any text, and
    // anything else must match word for word.
    struct Case {
        QString file;
        QByteArray bytes;  // empty: a real picture
        QStringList layers;
        QString alert;
    };
    const QList<Case> cases{
        {"notes.txt", "text", {}, {}},
        {"no-extension", "text", {}, {}},
        {"Photo.png", {}, {"Photo"}, {}},
        {"Photo.PNG", {}, {"Photo"}, {}},
        {"broken.jpg", "not a picture", {}, "*"},  // the placing's own message
        {"page.pdf", "%PDF-1.4", {}, "Couldn't read page.pdf as a PDF."},
        {"art.AI", "%PDF-1.4", {}, "art.AI has no PDF content. In Illustrator, save it with \u201cCreate PDF Compatible File\u201d turned on."},
        {"song.wav", "RIFF", {}, "*"},  // the sound loading's own message
        {"song.mp3", "ID3", {}, "*"},
    };
    for (const Case &c : cases) {
        // Each case begins with an empty document and a fresh history, so the layers and steps
        // counted below come from this file alone.
        model.setDocument(QuorlDocument());
        model.resetState();
        ui.alerts.clear();
        const QString file = c.bytes.isEmpty() ? imageFile(c.file) : writeBytes(c.file, c.bytes);

        QCoro::waitFor(model.importFiles({file}));

        EXPECT_EQ(topNames(), c.layers) << c.file.toStdString();
        if (c.alert == QLatin1String("*"))
            EXPECT_EQ(ui.alerts.size(), 1) << c.file.toStdString();
        else
            EXPECT_EQ(ui.alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.file.toStdString();
        // One step for each layer placed: 1 for a picture, 0 for a file that was ignored or
        // refused.
        EXPECT_EQ(model.undoStack().size(), c.layers.size()) << c.file.toStdString();
    }
}

TEST_F(EditorFilesTest, ImportGoesOnAfterAFailureAndPlacesIntoADocumentLoadedBefore)
{
    const QString doc = documentFile(QStringLiteral("Base.quorl"), QStringLiteral("From file"));
    const QString broken = writeBytes(QStringLiteral("broken.png"), "nope");
    const QString first = imageFile(QStringLiteral("first.png"));
    const QString second = imageFile(QStringLiteral("second.png"));
    makeEditedState(path(QStringLiteral("Earlier.quorl")));

    // The files are taken in order. The first picture goes into the edited document and is lost
    // when the loaded one replaces it, history included. The broken picture gives the single
    // alert, and skip.txt gives none although it was never written, as its kind is not imported.
    // The last picture is then the one step in the new history.
    QCoro::waitFor(model.importFiles({first, doc, broken, path(QStringLiteral("skip.txt")), second}));

    // The document replaced everything before it; what came after went into it.
    EXPECT_EQ(topNames(), (QStringList{"From file", "second"}));
    EXPECT_EQ(model.fileURL(), doc);
    EXPECT_EQ(model.undoStack().size(), 1);
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(Recents::paths(), QStringList{doc});
}

TEST_F(EditorFilesTest, ImportedMovieThatCannotBeReadEndsInAnAlert)
{
    const QString movie = writeBytes(QStringLiteral("clip.mp4"), "not a movie");
    QCoro::waitFor(model.importFiles({movie}));
    // The movie's own task runs on after the import returned: wait for its outcome.
    const QDeadlineTimer deadline(patience);
    // Stops at the first alert or at the deadline, whichever comes first, so a movie that never
    // reports fails the count below instead of hanging the test.
    while (ui.alerts.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(model.document().layers().isEmpty());
}
