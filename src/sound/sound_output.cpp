#include "sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace quorl {

double PulledDevice::played() const
{
    return sink_ ? double(sink_->processedUSecs()) / 1e6 : 0;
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
    QMetaObject::invokeMethod(host_, [this] { close(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(host_, [this] { delete host_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool SoundOutput::open(int rate, double bufferSeconds, const Maker &make)
{
    bool ok = false;
    QMetaObject::invokeMethod(host_, [&] { ok = openHere(rate, bufferSeconds, make); }, Qt::BlockingQueuedConnection);
    return ok;
}

bool SoundOutput::openHere(int rate, double bufferSeconds, const Maker &make)
{
    close();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        return false;
    device_ = make();
    device_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format);
    sink_->setBufferSize(int(double(rate) * 2 * sizeof(float) * bufferSeconds));
    device_->sink_ = sink_;
    QObject::connect(sink_, &QAudioSink::stateChanged, host_, [this](QAudio::State s) {
        if (s == QAudio::StoppedState && sink_ && sink_->error() != QAudio::NoError)
            running_ = false;
    });
    sink_->start(device_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        close();
        return false;
    }
    running_ = true;
    return true;
}

void SoundOutput::close()
{
    running_ = false;
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    delete device_;
    device_ = nullptr;
}

}  // namespace quorl
