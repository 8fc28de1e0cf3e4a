// The audio devices' module: Qt Multimedia behind the table of audio_devices.h.

#include "sound/audio_devices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>

#include <algorithm>

namespace quorl::AudioDevices {

namespace {

// Owns the sink from construction on: destroying the output stops playback and deletes the sink.
class SinkOutput : public Output {
public:
    explicit SinkOutput(QAudioSink *sink) : sink_(sink) {}
    ~SinkOutput() override
    {
        sink_->stop();
        delete sink_;
    }
    qint64 processedUSecs() const override { return sink_->processedUSecs(); }
    qsizetype bufferBytes() const override { return sink_->bufferSize(); }

private:
    QAudioSink *sink_;
};

// Returns null when there is no default device. With `checked` set, an unsupported format or a
// failed start gives null too; otherwise the output is returned even if starting failed.
Output *openOutputHere(const OutputFormat &wanted, const std::function<QIODevice *()> &source, std::function<void()> stopped)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat format;
    format.setSampleRate(wanted.rate);
    format.setChannelCount(wanted.channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (wanted.checked && !device.isFormatSupported(format))
        return nullptr;
    // Asked for only once the device and format have passed, so those refusals never call
    // source(). After a failed start the QIODevice is not deleted here.
    QIODevice *from = source();
    auto *sink = new QAudioSink(device, format);
    if (wanted.bufferBytes > 0)
        sink->setBufferSize(wanted.bufferBytes);
    // Connected before start(), so a failure while starting can call `stopped` before this
    // function returns. An empty function is not connected, since calling it would throw. The sink
    // is also the context object, so the connection ends with it and the captured pointer cannot
    // outlive it.
    if (stopped)
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink, stopped = std::move(stopped)](QAudio::State s) {
            if (s == QAudio::StoppedState && sink->error() != QAudio::NoError)
                stopped();
        });
    sink->start(from);
    if (wanted.checked && (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState)) {
        sink->stop();
        delete sink;
        return nullptr;
    }
    return new SinkOutput(sink);
}

// Owns the source but not the device: QAudioSource::start() returns a QIODevice that belongs to
// the source, so device() must not be used once this input is destroyed.
class SourceInput : public Input {
public:
    SourceInput(QAudioSource *source, QIODevice *device) : source_(source), device_(device) {}
    ~SourceInput() override
    {
        source_->stop();
        delete source_;
    }
    QIODevice *device() const override { return device_; }
    qint64 bytesAvailable() const override { return source_->bytesAvailable(); }

private:
    QAudioSource *source_;
    QIODevice *device_;
};

// On failure returns null with `error` set; `name`, `rate` and `channels` may already have been
// written by then.
Input *openInputHere(QString &name, int &rate, int &channels, QString &error)
{
    const QString none = QStringLiteral("No microphone or audio input is available.");
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        error = none;
        return nullptr;
    }
    name = device.description().isEmpty() ? QStringLiteral("Input") : device.description();
    QAudioFormat format;
    format.setSampleRate(48000);
    // Mono or stereo only: a device with 8 channels is asked for 2, one reporting 0 for 1.
    format.setChannelCount(std::clamp(device.maximumChannelCount(), 1, 2));
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    // The preferred format may have another rate or channel count, but its samples must be floats:
    // one of 16-bit integers is refused with the same message as a missing device.
    if (format.sampleFormat() != QAudioFormat::Float || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        error = none;
        return nullptr;
    }
    // Taken from the format finally chosen, so the caller sees 44100 if the fallback picked that
    // instead of 48000.
    rate = format.sampleRate();
    channels = format.channelCount();
    auto *source = new QAudioSource(device, format);
    QIODevice *captured = source->start();
    if (!captured || source->error() != QAudio::NoError) {
        delete source;
        error = QStringLiteral("The audio input couldn't be opened. Choose another input device in the system's sound settings.");
        return nullptr;
    }
    return new SourceInput(source, captured);
}

constexpr Module table{moduleVersion, openOutputHere, openInputHere};

}  // namespace

}  // namespace quorl::AudioDevices

// C linkage and default visibility keep the name plain and exported, so that dlsym can find it.
// The table is static, so the pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const quorl::AudioDevices::Module *quorl_audio_devices_module()
{
    return &quorl::AudioDevices::table;
}
