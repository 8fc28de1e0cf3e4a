#pragma once

// Small generated sounds shared by the sound tests.

#include "sound/pcm_buffer.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace quorl::test {

inline QList<float> sine(double freq, double amplitude, double seconds, double rate, double phase = 0)
{
    QList<float> s(qsizetype(seconds * rate));
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate + phase));
    return s;
}

inline PCM stereoSine(double seconds = 1, double rate = 48000, double freq = 440, double amplitude = 0.5)
{
    return PCM({sine(freq, amplitude, seconds, rate), sine(freq * 1.5, amplitude, seconds, rate)}, rate);
}

inline PCM monoSine(double seconds = 1, double rate = 48000, double freq = 440, double amplitude = 0.5)
{
    return PCM({sine(freq, amplitude, seconds, rate)}, rate);
}

// Counts frames, so a test can tell which input frames came out where.
inline PCM ramp(qint64 frames, double rate)
{
    QList<float> s(frames);
    for (qint64 i = 0; i < frames; ++i)
        s[i] = float(i) / float(frames);
    return PCM({s}, rate);
}

// A 16-bit WAV of silence that says it lasts `seconds`, written sparse: hours of it take no room
// on the disk. False when it could not be written.
inline bool silentWav(const QString &path, int rate, int channels, double seconds)
{
    const quint32 data = quint32(seconds * rate) * quint32(channels) * 2;
    QByteArray head("RIFF....WAVEfmt ....................data....");
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, head.data() + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, head.data() + at); };
    put32(4, 36 + data);
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, quint32(rate));
    put32(28, quint32(rate * channels * 2));
    put16(32, quint16(channels * 2));
    put16(34, 16);
    put32(40, data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(head) == head.size() && f.resize(head.size() + qint64(data));
}

// FLAC of what ffmpeg reads with `input` (its input options), written the way a pipe takes it:
// unable to go back, it leaves the length in its header 0. Needs the ffmpeg program; whether it
// was made.
inline bool pipedFlac(const QStringList &input, const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(path);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-v", "error"} + input + QStringList{"-c:a", "flac", "-f", "flac", "pipe:1"});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

}  // namespace quorl::test
