#include "audio_recorder.h"

#include "model/media_error.h"

#include <QDir>
#include <QStandardPaths>

namespace quorl {

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent) {}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::start(const Settings &, BeginHandler, FinishHandler)
{
    if (isRecording())
        throw MediaError(QStringLiteral("Already recording."));
    throw MediaError(QStringLiteral("No microphone or audio input is available."));
}

void AudioRecorder::stop() {}

void AudioRecorder::cancel() {}

QString AudioRecorder::folder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    const QString path = QDir(music).filePath(QStringLiteral("Quorl Recordings"));
    QDir().mkpath(path);  // a failure shows when the file is created
    return path;
}

void AudioRecorder::setPhase(Phase p)
{
    if (p == phase_)
        return;
    phase_ = p;
    Q_EMIT phaseChanged();
}

void AudioRecorder::setElapsed(double s)
{
    if (s == elapsed_)
        return;
    elapsed_ = s;
    Q_EMIT elapsedChanged();
}

void AudioRecorder::setLevel(float l)
{
    if (l == level_)
        return;
    level_ = l;
    Q_EMIT levelChanged();
}

void AudioRecorder::setInputName(const QString &name)
{
    if (name == inputName_)
        return;
    inputName_ = name;
    Q_EMIT inputNameChanged();
}

}  // namespace quorl
