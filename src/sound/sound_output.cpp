#include "sound_output.h"

namespace quorl {

double PulledDevice::played() const
{
    return output_ ? double(output_->processedUSecs()) / 1e6 : 0;
}

qsizetype PulledDevice::queueBytes() const
{
    return output_ ? output_->bufferBytes() : 0;
}

SoundOutput::SoundOutput(const QString &threadName)
{
    thread_.setObjectName(threadName);
    host_ = new QObject;
    host_->moveToThread(&thread_);
    thread_.start();
}

SoundOutput::~SoundOutput()
{
    if (!thread_.isRunning()) {  // it never started: nothing runs there
        delete host_;
        return;
    }
    QMetaObject::invokeMethod(host_, [this] { close(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(host_, [this] { delete host_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool SoundOutput::open(int rate, double bufferSeconds, const Maker &make)
{
    // Without room for another thread (a tight address-space limit) the thread may not have
    // started: waiting on it would hang the caller, so there is no output until it starts.
    if (!thread_.isRunning())
        thread_.start();
    if (!thread_.isRunning())
        return false;
    bool ok = false;
    QMetaObject::invokeMethod(host_, [&] { ok = openHere(rate, bufferSeconds, make); }, Qt::BlockingQueuedConnection);
    return ok;
}

bool SoundOutput::openHere(int rate, double bufferSeconds, const Maker &make)
{
    close();
    // The thread carries nothing but this output's blocks.
    AudioDevices::raiseThisThread();
    AudioDevices::OutputFormat format;
    format.rate = rate;
    format.channels = 2;
    format.bufferBytes = qsizetype(double(rate) * 2 * sizeof(float) * bufferSeconds);
    output_ = AudioDevices::openOutput(
        format,
        [&]() -> QIODevice * {
            device_ = make();
            device_->open(QIODevice::ReadOnly);
            return device_;
        },
        [this] { running_ = false; });
    if (!output_) {
        close();
        return false;
    }
    device_->output_ = output_.get();
    running_ = true;
    return true;
}

void SoundOutput::close()
{
    running_ = false;
    output_.reset();
    delete device_;
    device_ = nullptr;
}

}  // namespace quorl
