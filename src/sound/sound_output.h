#pragma once

// A pull-mode audio output on a thread of its own, so a busy main thread never starves the
// device: the sink reads its blocks from a device made on that thread, which renders each block
// for the host time at which its first frame will sound. Stereo 32-bit float.

#include "audio_devices.h"

#include <QIODevice>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace quorl {

// What the sink reads: it renders every block asked for, and never runs dry.
class PulledDevice : public QIODevice {
public:
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (qint64(1) << 20) + QIODevice::bytesAvailable(); }

protected:
    // Seconds of this stream the device has played so far (its position).
    double played() const;
    // The bytes the device queues before it plays them (0 when it does not say).
    qsizetype queueBytes() const;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    friend class SoundOutput;
    const AudioDevices::Output *output_ = nullptr;
};

class SoundOutput {
public:
    explicit SoundOutput(const QString &threadName);
    ~SoundOutput();

    // Opens the default output at `rate` with a queue of `bufferSeconds`, reading from the device
    // `make` gives (called on the output's thread; the output owns it). False when there is no
    // device that takes the format.
    using Maker = std::function<PulledDevice *()>;
    bool open(int rate, double bufferSeconds, const Maker &make);
    // Whether the sink runs; false once it stopped on an error.
    bool running() const { return running_; }

private:
    bool openHere(int rate, double bufferSeconds, const Maker &make);
    void close();

    QThread thread_;
    QObject *host_ = nullptr;
    std::unique_ptr<AudioDevices::Output> output_;
    PulledDevice *device_ = nullptr;
    std::atomic<bool> running_{false};
};

}  // namespace quorl
