#pragma once

// The soundtrack clip's waveform: one peak (0 … 1) per 10 ms of sound, read at 8 kHz mono
// 16-bit, and a process-wide cache that loads missing waveforms in the background.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quorl {

struct Waveform {
    QList<float> peaks;

    // None when the file cannot be opened or has no sound. Blocking; keep it off the main thread.
    static std::optional<Waveform> load(const QString &path);
    // One peak per 80 samples of 8 kHz 16-bit sound; −32768 counts as 32767.
    static QList<float> peaksOf(const QList<qint16> &samples);

    bool operator==(const Waveform &) const = default;
};

class WaveformCache : public QObject {
    Q_OBJECT
public:
    // Main thread only.
    static WaveformCache &shared();
    // The waveform when loaded; otherwise starts one background load per path and returns none.
    // A path whose load failed is not retried.
    std::optional<Waveform> waveform(const QString &path);

Q_SIGNALS:
    // A load finished: views that asked redraw.
    void loaded(const QString &path);

private:
    QHash<QString, Waveform> waveforms_;
    QSet<QString> loading_;
};

}  // namespace quorl
