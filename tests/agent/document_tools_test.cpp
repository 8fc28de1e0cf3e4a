/*
 * Drives the agent's document tools, which make, change, read, save and open documents. The
 * fixture gives each test private settings, and makeUsedDocument puts a layer, a file path and
 * unsaved changes in place, so a test can see what a tool keeps or clears. Replacing the document
 * drops its history, while an update is one undo step. Some later tests start calls as coroutine
 * tasks and run them against a held save or a long import; there the order of starting, releasing
 * and waiting is the point of the test.
 */
#include "agent_test_support.h"

#include "../pdf/pdf_writer.h"
#include "editor/files/document_io.h"
#include "editor/files/recents.h"
#include "../editor/held_writes.h"
#include "../sound/sound_test_support.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace quorl::test {
namespace {

// A canvas that counts its fits.
class CountingCanvas : public QObject {
    Q_OBJECT
public:
    int fits = 0;
public Q_SLOTS:
    // A slot can be called by name through the meta-object, so a caller needs to know no more than
    // a QObject. Q_OBJECT in a .cpp file is also why the moc output is included at the end.
    void fit() { ++fits; }
};

class DocumentTools : public AgentFixture {
protected:
    PrivateSettings settings;

    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override
    {
        // The settings go private first, so the base fixture already starts on them, and TearDown
        // goes in the reverse order. If begin fails, SetUp returns here and the test body does not
        // run.
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("agent-document-tools")));
        AgentFixture::SetUp();
    }
    void TearDown() override
    {
        AgentFixture::TearDown();
        settings.end();
    }

    // A document with history, a file and unsaved changes, to see what a tool keeps of it.
    void makeUsedDocument()
    {
        // This makes the one undo step that later tests expect to find unchanged after a refused
        // call.
        model.addLayer(shape(QStringLiteral("Old")));
        model.setFileURL(path(QStringLiteral("old.quorl")));
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(model.isDirty());
    }
    // Refers to the live document and so follows each call. A test that needs the earlier state
    // must copy it into a value first.
    const QuorlDocument &doc() const { return model.document(); }
    // The file is closed as f goes out of scope, so the bytes are written by the time a tool is
    // given the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
};

// ---- new_document --------------------------------------------------------------------------------

TEST_F(DocumentTools, NewDocumentStartsFreshWithAGridFromTheShorterSide)
{
    makeUsedDocument();
    ASSERT_TRUE(ok(QStringLiteral("new_document")).isObject());
    EXPECT_EQ(doc().width, 1080);
    EXPECT_EQ(doc().height, 1350);
    EXPECT_EQ(doc().fps, 30);
    EXPECT_EQ(doc().duration, 10);
    // The grid's fields are visible, columns, gutter, margin and baseline, in that order. The
    // document of 1920 by 1080 further down gets the same grid, because the shorter side is 1080
    // in both.
    EXPECT_EQ(doc().grid, (LayoutGrid{false, 6, 22, 65, 0}));
    EXPECT_EQ(doc().background(), RGBA(1, 1, 1, 1));
    EXPECT_TRUE(doc().layers().isEmpty());
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.canRedo());
    EXPECT_FALSE(model.fileURL().has_value());
    EXPECT_FALSE(model.isDirty());

    ok(QStringLiteral("new_document"), parse(R"({"width": 1920, "height": "1080", "fps": 24, "duration": 3})"));
    EXPECT_EQ(doc().width, 1920);
    EXPECT_EQ(doc().height, 1080);
    EXPECT_EQ(doc().fps, 24);
    EXPECT_EQ(doc().duration, 3);
    EXPECT_EQ(doc().grid, (LayoutGrid{false, 6, 22, 65, 0}));
}

TEST_F(DocumentTools, NewDocumentBoundsItsNumbersLikeUpdate)
{
    struct Case {
        const char *args;
        double width, height, fps, duration;
    };
    // Sizes below 1 become 1. A duration of 0 becomes one frame at the rate given in the same
    // call: 1/30 by default, 0.1 with fps 10. This differs from update_document, which takes the
    // rate from before the call.
    const Case cases[] = {
        {R"({"width": 0, "height": -5})", 1, 1, 30, 10},
        {R"({"fps": 0.5})", 1080, 1350, 1, 10},
        {R"({"fps": 100000})", 1080, 1350, maxFps, 10},
        {R"({"duration": 0})", 1080, 1350, 30, 1.0 / 30},
        {R"({"duration": 0, "fps": 10})", 1080, 1350, 10, 0.1},
        {R"({"duration": 1e15})", 1080, 1350, 30, AgentTools::maxToolTime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ok(QStringLiteral("new_document"), parse(c.args));
        EXPECT_EQ(doc().width, c.width);
        EXPECT_EQ(doc().height, c.height);
        EXPECT_EQ(doc().fps, c.fps);
        EXPECT_DOUBLE_EQ(doc().duration, c.duration);
    }
}

TEST_F(DocumentTools, NewDocumentBackground)
{
    for (const char *args : {R"({"background": null})", R"({"background": "transparent"})", "{}"}) {
        SCOPED_TRACE(args);
        ok(QStringLiteral("new_document"), parse(args));
        EXPECT_EQ(doc().background(), RGBA(1, 1, 1, 1));
    }
    ok(QStringLiteral("new_document"), parse(R"({"background": "#FF0000"})"));
    EXPECT_EQ(doc().background(), RGBA(1, 0, 0, 1));
}

TEST_F(DocumentTools, NewDocumentWithABadArgumentKeepsTheOpenDocument)
{
    makeUsedDocument();
    const QuorlDocument before = doc();
    // The width is valid but is not applied, since one bad argument refuses the whole call. In
    // contrast, update_document keeps what it set before the bad argument.
    EXPECT_EQ(error(QStringLiteral("new_document"), parse(R"({"width": 800, "fps": "fast"})")),
              QStringLiteral("fps must be a number."));
    // Only the first 17 characters are compared, which ends inside the word "greenish".
    EXPECT_EQ(error(QStringLiteral("new_document"), parse(R"({"background": "greenish"})")).left(17),
              QStringLiteral("Bad color greenis"));
    EXPECT_EQ(doc(), before);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.fileURL().has_value());
}

// ---- update_document -----------------------------------------------------------------------------

TEST_F(DocumentTools, UpdateDocumentBoundsAndOrder)
{
    struct Case {
        const char *args;
        double width, height, fps, duration;
    };
    const Case cases[] = {
        {R"({"width": 0})", 1, 1350, 30, 10},
        {R"({"height": "640"})", 1080, 640, 30, 10},
        {R"({"fps": 0.5})", 1080, 1350, 1, 10},
        {R"({"duration": 0})", 1080, 1350, 30, 1.0 / 30},
        // The duration is bounded by the frame rate in force before the call.
        {R"({"fps": 60, "duration": 0})", 1080, 1350, 60, 1.0 / 30},
        {R"({"duration": 1e300})", 1080, 1350, 30, AgentTools::maxToolTime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // Puts back the defaults of 1080 by 1350, 30 fps and 10 seconds, which the rows expect for
        // what they do not set. The step count is read after this, as a new document brings its
        // own history.
        model.setDocument(QuorlDocument());
        const qsizetype before = steps();
        ok(QStringLiteral("update_document"), parse(c.args));
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(doc().width, c.width);
        EXPECT_EQ(doc().height, c.height);
        EXPECT_EQ(doc().fps, c.fps);
        EXPECT_DOUBLE_EQ(doc().duration, c.duration);
    }
}

// The tools that set the duration on their way (a sound fitted, an artboard's span, a file
// opened) hold it to the same day as update_document: a sound placed far out makes the document
// no longer than that.
TEST_F(DocumentTools, EveryDurationAToolSetsKeepsToTheSameLimit)
{
    const QString sound = path(QStringLiteral("two.wav"));
    ASSERT_TRUE(silentWav(sound, 8000, 1, 2));
    const QString far = write(QStringLiteral("far.quorl"), R"({"width":100,"height":100,"fps":30,"duration":1e300})");
    const double day = QuorlDocument::maxDuration;
    // The sound lasts two seconds. Starting at day - 1 it would end at day + 1 and is cut to day;
    // starting at day - 3 it ends at day - 1, within the limit, and is left there. The far file
    // shows that a stored duration is bounded on opening too.
    const struct {
        const char *tool;
        QJsonObject args;
        double duration;
    } cases[] = {
        {"set_soundtrack", {{"path", sound}, {"start", 1e300}, {"fit_duration", true}}, day},
        {"set_soundtrack", {{"path", sound}, {"start", day - 1}, {"fit_duration", true}}, day},
        {"set_soundtrack", {{"path", sound}, {"start", day - 3}, {"fit_duration", true}}, day - 1},
        {"update_artboard", {{"artboard", "Artboard 1"}, {"start", 0}, {"end", 1e300}}, day},
        {"update_artboard", {{"artboard", "Artboard 1"}, {"start", 0}, {"end", day - 1}}, day - 1},
        {"update_document", {{"duration", 1e300}}, day},
        {"open_document", {{"path", far}}, day},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + QJsonDocument(c.args).toJson(QJsonDocument::Compact).toStdString());
        model.setDocument(QuorlDocument());
        const QJsonObject result = ok(QString::fromLatin1(c.tool), c.args).toObject();
        EXPECT_DOUBLE_EQ(doc().duration, c.duration);
        // The tools reply with different objects, so the duration is compared just where the reply
        // has one.
        if (result.contains(QStringLiteral("duration"))) {
            EXPECT_DOUBLE_EQ(result.value(QStringLiteral("duration")).toDouble(), c.duration);
        }
    }
}

TEST_F(DocumentTools, UpdateDocumentWithoutArgumentsIsStillOneStep)
{
    ok(QStringLiteral("update_document"));
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.isDirty());
}

TEST_F(DocumentTools, UpdateDocumentGridAndBackground)
{
    // Columns are cut to a whole number, 2.9 to 2, and a margin in quotes is read as a number. A
    // negative gutter is allowed and kept.
    ok(QStringLiteral("update_document"),
       parse(R"({"background": "#0000FF", "grid": {"visible": true, "columns": 2.9, "gutter": -4, "margin": "12",
                 "baseline": 8}})"));
    EXPECT_EQ(doc().background(), RGBA(0, 0, 1, 1));
    EXPECT_EQ(doc().grid, (LayoutGrid{true, 2, -4, 12, 8}));

    // Columns are raised to at least 1. The text "no" is not a boolean, so visible keeps the true
    // from the call before.
    ok(QStringLiteral("update_document"), parse(R"({"grid": {"columns": -3, "visible": "no"}})"));
    EXPECT_EQ(doc().grid.columns, 1);
    EXPECT_TRUE(doc().grid.visible);
    // A value of 1e300 is far beyond an int, so it has to be bounded before it is converted. The
    // test asks only for a result above 1 and does not fix the limit.
    ok(QStringLiteral("update_document"), parse(R"({"grid": {"columns": 1e300}})"));
    EXPECT_GT(doc().grid.columns, 1);

    ok(QStringLiteral("update_document"), parse(R"({"background": null})"));
    EXPECT_EQ(doc().background(), RGBA(1, 1, 1, 1));
    EXPECT_EQ(error(QStringLiteral("update_document"), parse(R"({"grid": {"columns": "many"}})")),
              QStringLiteral("columns must be a number."));
}

TEST_F(DocumentTools, UpdateDocumentFitsTheCanvasEvenForAGridThatIsNoObject)
{
    CountingCanvas canvas;
    model.setCanvasView(&canvas);
    const LayoutGrid grid = doc().grid;
    // Text in place of the grid object is passed over without an error, and the rest of the update
    // still runs to its end.
    ok(QStringLiteral("update_document"), parse(R"({"grid": "6 columns"})"));
    EXPECT_EQ(doc().grid, grid);
    EXPECT_EQ(canvas.fits, 1);
}

TEST_F(DocumentTools, UpdateDocumentStopsAtTheFirstBadArgumentAndOneUndoRestores)
{
    const QuorlDocument before = doc();
    // Arguments are applied as they are read: the width of 500 is in place when the height is
    // refused, and fps is not reached. The undo step covers that partial change, so a single undo
    // brings back the old document.
    EXPECT_EQ(error(QStringLiteral("update_document"), parse(R"({"width": 500, "height": "tall", "fps": 12})")),
              QStringLiteral("height must be a number."));
    EXPECT_EQ(doc().width, 500);
    EXPECT_EQ(doc().fps, 30);
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(doc(), before);
}

// ---- reads ---------------------------------------------------------------------------------------

TEST_F(DocumentTools, ReadsTakeNoStep)
{
    Layer s = shape(QStringLiteral("S"));
    // Without a keyed track the replies with and without keyframes could be the same, and the
    // comparison below would prove nothing.
    s->opacity.keyframes = {{0, 0.0, Easing::linear}, {1, 1.0, Easing::linear}};
    setLayers({s});
    // Holds the JSON of the whole document, the baseline for the two calls below.
    const QString id = AgentTools::json(ok(QStringLiteral("get_document")));
    // Only a real true asks for keyframes.
    EXPECT_EQ(AgentTools::json(ok(QStringLiteral("get_document"), parse(R"({"include_keyframes": "true"})"))), id);
    EXPECT_NE(AgentTools::json(ok(QStringLiteral("get_document"), parse(R"({"include_keyframes": true})"))), id);

    QJsonObject args{{QStringLiteral("id"), uuidText(s->id)}};
    EXPECT_TRUE(ok(QStringLiteral("get_layer"), args).isObject());
    EXPECT_EQ(error(QStringLiteral("get_layer")), QStringLiteral("id is required (string)."));
    EXPECT_EQ(error(QStringLiteral("get_layer"), parse(R"({"id": "nope"})")), QStringLiteral("No layer with id nope."));
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());
}

// ---- save_document and open_document -------------------------------------------------------------

TEST_F(DocumentTools, SaveNeedsAPathOrAFile)
{
    // A path that is not a string counts as no path, so both calls get the same answer.
    EXPECT_EQ(error(QStringLiteral("save_document")), QStringLiteral("The document has no file yet; pass a path."));
    EXPECT_EQ(error(QStringLiteral("save_document"), parse(R"({"path": 3})")),
              QStringLiteral("The document has no file yet; pass a path."));
}

TEST_F(DocumentTools, SaveWritesWhereToldAsGivenAndTheFileReopens)
{
    model.addLayer(shape(QStringLiteral("Kept")));
    const QString file = path(QStringLiteral("poster.any"));
    const QJsonObject saved = ok(QStringLiteral("save_document"), {{QStringLiteral("path"), file}}).toObject();
    EXPECT_EQ(saved, (QJsonObject{{QStringLiteral("saved"), file}}));
    EXPECT_EQ(model.fileURL(), file);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(Recents::paths().value(0), file);
    // Read back from the disk, because the model alone cannot show that the file holds the whole
    // document.
    const DocumentRead read = readDocumentFileNow(file);
    ASSERT_TRUE(read) << read.error.toStdString();
    EXPECT_EQ(*read.document, doc());

    // Then to the document's own file.
    model.addLayer(shape(QStringLiteral("Later")));
    EXPECT_EQ(ok(QStringLiteral("save_document")).toObject().value(QStringLiteral("saved")).toString(), file);
    EXPECT_EQ(readDocumentFileNow(file).document->layers().size(), 2);
}

TEST_F(DocumentTools, ASaveThatFailsSaysWhyAndChangesNothing)
{
    model.addLayer(shape(QStringLiteral("S")));
    const QString file = path(QStringLiteral("missing-folder/poster.quorl"));
    const QString message = error(QStringLiteral("save_document"), {{QStringLiteral("path"), file}});
    // The reason after the colon may vary with the system, so only the start is compared.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Couldn\u2019t save \u201cposter.quorl\u201d: "))) << message.toStdString();
    EXPECT_FALSE(model.fileURL().has_value());
    EXPECT_TRUE(model.isDirty());
    // The agent reads the failure; the window shows no alert.
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(DocumentTools, OpenReplacesTheDocumentAndItsHistory)
{
    QuorlDocument stored;
    stored.width = 640;
    stored.layers().append(shape(QStringLiteral("Stored")));
    const QString file = write(QStringLiteral("stored.quorl"), writeDocument(stored));
    makeUsedDocument();

    EXPECT_TRUE(ok(QStringLiteral("open_document"), {{QStringLiteral("path"), file}}).isObject());
    EXPECT_EQ(doc(), stored);
    EXPECT_EQ(model.fileURL(), file);
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(Recents::paths().value(0), file);
}

// A file opened while it is being saved opens as that save leaves it, however its path is
// spelt: what opens becomes the document of that file, and its next save must not undo the last.
TEST_F(DocumentTools, OpeningAFileBeingSavedShowsWhatTheSaveWrote)
{
    const QString file = path(QStringLiteral("poster.quorl"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The link is made before its target exists; the first save in the loop creates the file.
    ASSERT_TRUE(QFile::link(file, path(QStringLiteral("link.quorl"))));
    const QString spellings[] = {file, path(QStringLiteral("sub/../poster.quorl")), path(QStringLiteral("link.quorl"))};
    // mutateDocument adds no undo step of its own, so the checkpoint records one before the layers
    // are replaced.
    const auto named = [&](const QString &name) {
        model.checkpoint();
        model.mutateDocument([&](QuorlDocument &d) { d.layers() = {shape(name)}; });
    };
    for (const QString &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        named(QStringLiteral("Old"));
        // Puts Old on the disk before the save of New is held back, so a read that came too early
        // would show in the layer's name.
        ok(QStringLiteral("save_document"), {{QStringLiteral("path"), file}});
        named(QStringLiteral("New"));
        // While this object exists, saves cannot reach the disk. Both calls are started before
        // either is waited for, the save first, so the open arrives while the file still has its
        // old contents.
        std::optional<HeldWrites> held(std::in_place);
        QCoro::Task<QJsonObject> saving = AgentTools::call(QStringLiteral("save_document"), {});
        QCoro::Task<QJsonObject> opening = AgentTools::call(QStringLiteral("open_document"), {{QStringLiteral("path"), spelling}});
        // Whatever reads files in the background has had its turn before the save lands.
        QThreadPool::globalInstance()->waitForDone(60000);
        // Lets the write land. This has to come before the waits below, since the save cannot
        // finish until then.
        held.reset();
        const CallResult saved{QCoro::waitFor(saving)};
        const CallResult opened{QCoro::waitFor(opening)};
        EXPECT_FALSE(saved.isError()) << saved.text().toStdString();
        ASSERT_FALSE(opened.isError()) << opened.text().toStdString();
        ASSERT_EQ(doc().layers().size(), 1);
        EXPECT_EQ(doc().layers()[0]->name, QStringLiteral("New"));
        EXPECT_FALSE(model.isDirty());
        EXPECT_EQ(readDocumentFileNow(file).document->layers()[0]->name, QStringLiteral("New"));
    }
}

TEST_F(DocumentTools, AFileThatDoesNotOpenChangesNothing)
{
    makeUsedDocument();
    const QuorlDocument before = doc();
    const QString garbage = write(QStringLiteral("garbage.quorl"), "{not json");
    const QString pdfNamed = write(QStringLiteral("fake.PDF"), "plain text");
    EXPECT_EQ(error(QStringLiteral("open_document")), QStringLiteral("path is required (string)."));
    const QString missing = error(QStringLiteral("open_document"), {{QStringLiteral("path"), path(QStringLiteral("none.quorl"))}});
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Couldn\u2019t open \u201cnone.quorl\u201d: "))) << missing.toStdString();
    const QString broken = error(QStringLiteral("open_document"), {{QStringLiteral("path"), garbage}});
    EXPECT_TRUE(broken.startsWith(QStringLiteral("Couldn\u2019t open \u201cgarbage.quorl\u201d: "))) << broken.toStdString();
    // An upper-case extension still takes the PDF route, with the importer's words.
    EXPECT_EQ(error(QStringLiteral("open_document"), {{QStringLiteral("path"), pdfNamed}}),
              QStringLiteral("Couldn't read fake.PDF as a PDF."));
    // Checked once after the four refused calls: no path, a missing file, broken JSON and a false
    // PDF. The single step and the file path are those of makeUsedDocument.
    EXPECT_EQ(doc(), before);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(model.fileURL(), path(QStringLiteral("old.quorl")));
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(DocumentTools, OpenAPdfMakesADocumentOfItsPages)
{
    makeUsedDocument();
    const QString file = write(QStringLiteral("Flyer.pdf"), makePdf({TestPage{"0 0 10 10 re f"}, TestPage{"0 0 10 10 re f"}}));
    ok(QStringLiteral("open_document"), {{QStringLiteral("path"), file}});
    EXPECT_EQ(doc().artboards.size(), 2);
    // The PDF does not become the document's file, so a save_document without a path asks for one
    // and does not write over the PDF. Its name is kept apart, without the extension.
    EXPECT_FALSE(model.fileURL().has_value());
    EXPECT_EQ(model.importedName(), QStringLiteral("Flyer"));
    EXPECT_EQ(steps(), 0);
}

// A page cut short at the import's bound on layers says so in the result, the only place an
// agent reads it; a whole import has no notice.
TEST_F(DocumentTools, AnOpenedPdfCutShortSaysSoInItsResult)
{
    const QString ring = write(QStringLiteral("Ring.pdf"), formRingPdf(1, 2));
    const QJsonObject result = ok(QStringLiteral("open_document"), {{QStringLiteral("path"), ring}}).toObject();
    EXPECT_EQ(result.value(QStringLiteral("notice")).toString(),
              QStringLiteral("Page 1 of Ring.pdf has more than 10,035 layers: only its first 10,035 were imported."));
    // The notice sits beside the document in the reply, and the page that was cut short still
    // counts as an artboard.
    EXPECT_EQ(result.value(QStringLiteral("document")).toObject().value(QStringLiteral("artboards")).toArray().size(), 1);
    const QString whole = write(QStringLiteral("Whole.pdf"), makePdf({TestPage{"0 0 10 10 re f"}}));
    EXPECT_FALSE(ok(QStringLiteral("open_document"), {{QStringLiteral("path"), whole}}).toObject().contains(QStringLiteral("notice")));
}

// The file name is taken by value, so the coroutine's frame owns it across the await. The pointers
// lead into the caller, which has to keep both targets alive until the task ends. As opened is set
// last, a caller that sees it true can read the reply.
QCoro::Task<> openInto(QString file, QJsonObject *reply, bool *opened)
{
    // Awaited as a named task: GCC 12 can destroy temporaries of a co_await expression twice.
    QCoro::Task<QJsonObject> opening = AgentTools::call(QStringLiteral("open_document"), QJsonObject{{QStringLiteral("path"), file}});
    *reply = co_await opening;
    *opened = true;
}

// A page of many strokes opens while every other call is answered: the import runs beside the
// main thread, each call made on a turn of its event loop meanwhile comes back on that turn (a
// view of the document too, read as it stands, not held for the page to land), and the page
// lands with a layer for each of its 60,000 lines, which its bound on layers holds.
TEST_F(DocumentTools, CallsAreAnsweredWhileAPageOfManyStrokesOpens)
{
    constexpr int lines = 60'000;
    const QString file = write(QStringLiteral("Strokes.pdf"), makePdf({TestPage{strokedLines(lines)}}));
    // The reply for the document before the import; each view taken while the page is still
    // loading must equal it.
    const QString stood = call(QStringLiteral("get_document")).text();
    bool opened = false;
    QJsonObject reply;
    QCoro::Task<> opening = openInto(file, &reply, &opened);
    int answered = 0;
    while (!opened) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The page can land during processEvents. The document is then the new one, and comparing
        // it with stood would fail.
        if (opened)
            break;
        for (const QString &tool : {QStringLiteral("list_artboards"), QStringLiteral("get_document")}) {
            QCoro::Task<QJsonObject> meanwhile = AgentTools::call(tool, {});
            // Answered without waiting for anything: done the moment it was called.
            EXPECT_TRUE(meanwhile.isReady()) << tool.toStdString();
            answered += meanwhile.isReady();
            const QJsonObject read = QCoro::waitFor(std::move(meanwhile));
            if (tool == u"get_document") {
                EXPECT_EQ(CallResult{read}.text(), stood);
            }
        }
    }
    QCoro::waitFor(std::move(opening));
    EXPECT_FALSE(CallResult{reply}.isError()) << CallResult{reply}.text().toStdString();
    // Guards against an import that finished on the first turn: the loop would then have checked
    // nothing, and the test would pass all the same.
    EXPECT_GT(answered, 0);
    const QList<Layer> &layers = doc().artboards[0].layers;
    EXPECT_EQ(layers.size(), lines);
}

// A page that spent its work budget says so in the budget's words: it once opened as an empty
// page and an answer that read as success.
TEST_F(DocumentTools, AnOpenedPdfPastItsWorkBudgetSaysSoInItsResult)
{
    const QString work = write(QStringLiteral("Work.pdf"), pastTheWorkBudgetPdf());
    const QJsonObject result = ok(QStringLiteral("open_document"), {{QStringLiteral("path"), work}}).toObject();
    EXPECT_EQ(result.value(QStringLiteral("notice")).toString(),
              QStringLiteral("Page 1 of Work.pdf needs more than its work budget of 24,000,000 units (one for each token "
                             "of content): only what it drew before was imported."));
    // Spending the budget ends the drawing but not the import, so the page is there with whatever
    // was drawn up to that point.
    EXPECT_EQ(doc().artboards.size(), 1);
}

}  // namespace
}  // namespace quorl::test

#include "document_tools_test.moc"
