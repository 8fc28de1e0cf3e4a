/*
 * Runs the checks inside the live editor when the command line asks for it, then ends the process.
 * scheduleIfRequested queues run, which has runChecks pass one CheckRun through the groups, then
 * writes the final frame and the report. The groups after the colours share the editor's document,
 * so their order matters. Rendering, colour parsing and sound go through SelfTestServices, which
 * lets a caller of runChecks supply its own. Results travel as text lines, and the exit status is
 * read from their prefix.
 */
#include "self_test.h"

#include "check_folder.h"
#include "check_run.h"
#include "measures.h"

#include "editor/files/format_preset.h"
#include "model/pixel_image.h"
#include "render/renderer.h"
#include "sound/sound_chain.h"

#include <QDir>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace quorl {

namespace {

// The run holds the main thread until the process ends: nothing may wait on a person.
class UnattendedUi : public EditorUi {
public:
    void alert(const QString &) override {}
    void beep() override {}
    void reveal(const QString &) override {}
    // Answers at once with no path, as if the dialog had been dismissed.
    std::optional<QString> chooseSaveFile(const QString &, const QStringList &) override { return std::nullopt; }
};

}  // namespace

SelfTestServices SelfTestServices::standard()
{
    SelfTestServices services;
    services.parseColor = [](QStringView text) { return RGBA::parse(text); };
    // The qualification is needed: inside this class the bare name finds the member being
    // assigned, not the free function.
    services.parseColorArgument = [](const QJsonValue &value) { return quorl::parseColorArgument(value); };
    services.renderFrame = [](const QuorlDocument &doc, double time, double scale) {
        // A new provider for each call, so none is carried from one frame to the next.
        VideoFrameProvider frames(true);
        return Renderer::renderFrame(doc, time, &frames, scale);
    };
    services.applySound = [](const AudioOp &op, const PCM &pcm) { return AudioProcessor::apply(op, pcm); };
    return services;
}

int CheckRun::darkPixels(const QuorlDocument &document, double time, double scale) const
{
    return SelfTestMeasures::darkPixels(services.renderFrame(document, time, scale));
}

int CheckRun::inkIn() const
{
    const std::optional<QImage> frame = services.renderFrame(doc(), 0, 0.5);
    if (!frame)
        return -1;
    // QImage::copy pads whatever lies outside the image, so the crop is first limited to the
    // frame.
    return SelfTestMeasures::darkPixels(frame->copy(QRect(0, 0, 200, 200).intersected(frame->rect())));
}

namespace SelfTest {

std::optional<QString> outputPath(const QStringList &arguments)
{
    const QString flag = QStringLiteral("--selftest=");
    for (const QString &argument : arguments)
        if (argument.startsWith(flag))
            return argument.mid(flag.size());
    // Distinct from a flag with nothing after it, which returns an empty path: the checks still
    // run then, but no picture is written.
    return std::nullopt;
}

bool scheduleIfRequested(const QStringList &arguments, EditorModel &model)
{
    const std::optional<QString> output = outputPath(arguments);
    if (!output)
        return false;
    // Runs once the event loop turns, and not at all if the model is destroyed first. The path is
    // copied because this function has returned by then.
    QTimer::singleShot(0, &model, [&model, path = *output] { run(model, path); });
    return true;
}

QStringList runChecks(EditorModel &model, const SelfTestServices &services)
{
    UnattendedUi quiet;
    // The quiet interface is a local object, so the previous one must be put back before this
    // function returns.
    EditorUi *previous = &model.ui();
    model.setUi(&quiet);

    // A folder given by the caller is used as it is; only the default one is emptied and made
    // anew.
    const QString folder = services.folder.isEmpty() ? SelfTestFolder::prepare(QDir::tempPath()) : services.folder;
    CheckRun run(model, services, folder);

    run.beforeGroup(SelfTestGroup::colours);
    colourChecks(run);

    // A fresh poster-sized document; the editor's other settings stay as the window has them.
    model.newDocument(FormatPreset{QStringLiteral("Poster 4:5"), 1080, 1350, QStringLiteral("Print, social")});
    model.setFillColor(RGBA(20 / 255.0, 21 / 255.0, 19 / 255.0, 1));

    // From here on every group starts from the state the one before it leaves.
    const std::pair<SelfTestGroup, void (*)(CheckRun &)> groups[] = {
        {SelfTestGroup::vectorEditing, vectorEditingChecks}, {SelfTestGroup::animation, animationChecks},
        {SelfTestGroup::materialsAndMasks, materialAndMaskChecks}, {SelfTestGroup::containers, containerChecks},
        {SelfTestGroup::sound, soundChecks}, {SelfTestGroup::files, fileCheck},
    };
    for (const auto &[group, checks] : groups) {
        run.beforeGroup(group);
        checks(run);
    }

    model.setUi(previous);
    return run.lines;
}

int exitStatus(const QStringList &lines)
{
    // Depends on the prefix that CheckRun::check writes. A list without lines yields 0.
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("FAIL")))
            return 1;
    return 0;
}

QByteArray reportText(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

void writeReport(int fd, const QByteArray &text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was accepted. An
        // interrupted call is repeated; any other error ends the report early.
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

bool writeFinalFrame(const QuorlDocument &doc, const QString &path, const SelfTestServices &services)
{
    if (path.isEmpty())
        return false;
    const std::optional<QImage> frame = services.renderFrame(doc, 0, 1);
    if (!frame)
        return false;
    const QByteArray png = Bitmap::pngData(*frame);
    if (png.isEmpty())
        return false;
    // The target is replaced only by commit, so a failed or short write leaves an existing file as
    // it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
}

void run(EditorModel &model, const QString &output)
{
    const SelfTestServices services = SelfTestServices::standard();
    const QStringList lines = runChecks(model, services);
    // The result is ignored: a picture that cannot be written does not change the exit status.
    writeFinalFrame(model.document(), output, services);
    writeReport(STDERR_FILENO, reportText(lines));
    // _exit skips the flushing of stdio buffers, so it has to be done here.
    std::fflush(nullptr);
    // The run ends the program where it stands: no window closes and nothing is saved.
    ::_exit(exitStatus(lines));
}

}  // namespace SelfTest

}  // namespace quorl
