// Tools that need a library loaded at its first use (FFmpeg, FFTW, Rubber Band) when it cannot
// be loaded: each call fails with the system's reason, the document stays as it was, the next
// call is answered, and once the library can be loaded the same call goes through. Run in a
// process of its own, where none of them is loaded yet.

#include "../support/child_process.h"
#include "../support/file_contents.h"
#include "../sound/sound_test_support.h"
#include "agent_test_support.h"

#include "sound/lazy_library.h"
#include "sound/sound_file.h"

#include <QJsonArray>

namespace quorl::test {
namespace {

const char *const unmappable = "libaom.so.3: failed to map segment from shared object";

// The loader's message (a sentence, though a caller may quote it without its full stop).
QString refusedLibrary(const char *library)
{
    return QStringLiteral("Quorl could not load %1: %2").arg(QString::fromLatin1(library), QString::fromLatin1(unmappable));
}

class LibraryLoadTools : public AgentFixture {
protected:
    void TearDown() override
    {
        LazyLibrary::failLoadsForTesting({});
        AgentFixture::TearDown();
    }
    // The document as the agent sees it; the selection is the tools' to change.
    QJsonObject documentView()
    {
        QJsonObject view = ok(QStringLiteral("get_document")).toObject();
        view.remove(QStringLiteral("selection"));
        return view;
    }
    QJsonArray soundOps() const
    {
        return AgentTools::soundtrackInfo(model.document().soundtrack).toObject().value(QStringLiteral("ops")).toArray();
    }
};

TEST_F(LibraryLoadTools, EachCallFailsWithTheReasonAndTheDocumentStays)
{
    if (!inFreshProcess())
        return;
    const QString wav = path(QStringLiteral("tone.wav"));
    AudioIO::write(stereoSine(2), wav);  // a WAV is written without FFmpeg
    // Any regular file: the movie is never read, FFmpeg fails to load first.
    const QString clip = path(QStringLiteral("clip.mp4"));
    put(clip, "not read");
    ok(QStringLiteral("add_shape"), {{"type", "rectangle"}, {"x", 10}, {"y", 10}, {"width", 100}, {"height", 80}});
    const Layer video = videoLayer(QStringLiteral("Clip"), clip);
    model.mutateDocument([&](QuorlDocument &d) { d.layers().append(video); });
    const QJsonObject before = documentView();
    const qsizetype stepsBefore = steps();

    const struct {
        QString tool;
        QJsonObject arguments;
        const char *library;
    } calls[] = {
        {QStringLiteral("set_soundtrack"), {{"path", wav}}, "FFmpeg"},
        {QStringLiteral("place_media"), {{"path", clip}}, "FFmpeg"},
        {QStringLiteral("render"), {}, "FFmpeg"},
        {QStringLiteral("rasterize"), {{"ids", QJsonArray{video->id.toString(QUuid::WithoutBraces)}}}, "FFmpeg"},
        {QStringLiteral("export"), {{"path", path(QStringLiteral("frame.png"))}}, "FFmpeg"},
        {QStringLiteral("export"), {{"path", path(QStringLiteral("frame.pdf"))}}, "FFmpeg"},
        {QStringLiteral("export"), {{"path", path(QStringLiteral("movie.mp4"))}}, "FFmpeg"},
    };
    LazyLibrary::failLoadsForTesting(unmappable);
    for (const auto &c : calls) {
        const QString message = error(c.tool, c.arguments);
        EXPECT_TRUE(message.contains(refusedLibrary(c.library))) << c.tool.toStdString() << ": " << message.toStdString();
        // The program answers the next call, with the document as it was.
        EXPECT_EQ(documentView(), before) << c.tool.toStdString();
        EXPECT_EQ(steps(), stepsBefore) << c.tool.toStdString();
    }
    EXPECT_EQ(entries(dir), (QStringList{QStringLiteral("clip.mp4"), QStringLiteral("tone.wav")}));

    // Loading is tried again at the next call.
    LazyLibrary::failLoadsForTesting({});
    ok(QStringLiteral("set_soundtrack"), {{"path", wav}});
    ASSERT_TRUE(model.document().soundtrack);

    // FFmpeg is loaded now; the sound's filters need libraries of their own.
    const struct {
        QJsonObject op;
        const char *library;
    } filters[] = {{{{"kind", "pitch_shift"}, {"semitones", 3}}, "Rubber Band"}, {{{"kind", "noise_reduction"}}, "FFTW"}};
    LazyLibrary::failLoadsForTesting(unmappable);
    for (const auto &f : filters) {
        EXPECT_EQ(error(QStringLiteral("edit_sound"), {{"ops", QJsonArray{f.op}}}), refusedLibrary(f.library) + u'.') << f.library;
        EXPECT_TRUE(soundOps().isEmpty()) << f.library;
    }
    LazyLibrary::failLoadsForTesting({});
    for (const auto &f : filters)
        ok(QStringLiteral("edit_sound"), {{"ops", QJsonArray{f.op}}});
    EXPECT_EQ(soundOps().size(), 2);
    EXPECT_EQ(model.document().layers().size(), 2);
}

}  // namespace
}  // namespace quorl::test
