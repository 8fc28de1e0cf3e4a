#pragma once

// The built-in self-test: `quorl --selftest=PATH` drives the first window's editor through
// colours, vector editing, animation, materials, masks, container layers, sound operations and
// a save/load round trip, one PASS or FAIL line per check, then writes a frame of the final
// document to PATH, prints the report on standard error in one write and ends the process with
// status 1 when any check failed.
//
// Everything the checks measure with can be replaced (`SelfTestServices`), so tests can break
// one thing on purpose and see the check that depends on it fail.

#include "model/rgba.h"
#include "sound/pcm_buffer.h"

#include <QImage>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorl {

class EditorModel;
struct AudioOp;
struct QuorlDocument;

// The groups in the order they run.
enum class SelfTestGroup { colours, vectorEditing, animation, materialsAndMasks, containers, sound, files };

struct SelfTestServices {
    // Colour texts of the document model.
    std::function<std::optional<RGBA>(QStringView)> parseColor;
    // Colour arguments of the agent tools; throws ToolError for a bad colour.
    std::function<std::optional<RGBA>(const QJsonValue &)> parseColorArgument;
    // A frame of a document at a time and scale, with a blocking video-frame provider of its own.
    std::function<std::optional<QImage>(const QuorlDocument &, double time, double scale)> renderFrame;
    // One sound operation applied to PCM; throws as the sound engine does.
    std::function<PCM(const AudioOp &, const PCM &)> applySound;
    // Runs at the start of each group (after the editor set-up for vector editing).
    std::function<void(SelfTestGroup, EditorModel &)> beforeGroup;
    // Where the check files go; empty: a fresh per-user folder in the temporary directory.
    QString folder;
    // The noise of the sound checks' test signal, so that every run measures the same signal.
    quint32 noiseSeed = 20240611;

    // The real services of the program.
    static SelfTestServices standard();
};

namespace SelfTest {

// The value of the first argument that begins with "--selftest=" (an empty text is a value too).
std::optional<QString> outputPath(const QStringList &arguments);

// With a `--selftest=` value, schedules `run` for the model on the event loop's next turn.
// True when a run was scheduled.
bool scheduleIfRequested(const QStringList &arguments, EditorModel &model);

// Every check, in order, on the model; the report lines ("PASS  name" or "FAIL  name").
QStringList runChecks(EditorModel &model, const SelfTestServices &services = SelfTestServices::standard());

// 1 when any line begins with "FAIL", else 0.
int exitStatus(const QStringList &lines);
// The lines, each ended by a line feed, as UTF-8.
QByteArray reportText(const QStringList &lines);
// The whole text in one write (continued only if the system takes part of it).
void writeReport(int fd, const QByteArray &text);

// Renders the document at time 0, scale 1 and writes it as a PNG at the path, atomically. Writes
// nothing when there is no image, the PNG cannot be encoded or the path is empty; the old file
// then stays. True when written.
bool writeFinalFrame(const QuorlDocument &doc, const QString &path, const SelfTestServices &services);

// The checks, the final frame and the report; then the process ends with the exit status.
[[noreturn]] void run(EditorModel &model, const QString &output);

}  // namespace SelfTest

}  // namespace quorl
