#pragma once

// The default audio output and input. They are reached through Qt Multimedia, which brings
// PulseAudio and a dozen codec libraries with it: all of that is a module of its own, loaded the
// first time a sound plays or a recording starts, so that a launch maps none of it. Each object
// here lives on the thread that opened it. 32-bit float samples throughout.

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace quorl::AudioDevices {

class Output {
public:
    virtual ~Output() = default;  // stops at once
    // Microseconds of sound the device has played so far.
    virtual qint64 processedUSecs() const = 0;
    // The bytes the device queues before it plays them (0 when it does not say).
    virtual qsizetype bufferBytes() const = 0;
};

struct OutputFormat {
    int rate = 48000;
    int channels = 2;
    qsizetype bufferBytes = 0;  // 0: the device's own
    // Nothing is opened when the device does not take the format or fails to start; otherwise
    // an output is made whatever the device makes of it.
    bool checked = true;
};

// Opens the default output and plays from the device `source` makes, which must stay open
// for reading while the output lives (`source` is called only once the output is found).
// Nothing when there is no output device (or the module is missing: a line on standard error
// says why). `stopped` runs when the output later stops on an error.
std::unique_ptr<Output> openOutput(const OutputFormat &format, const std::function<QIODevice *()> &source,
                                   std::function<void()> stopped = {});

class Input {
public:
    virtual ~Input() = default;  // stops at once
    // Where the captured samples arrive (readyRead), interleaved.
    virtual QIODevice *device() const = 0;
    // Bytes captured that the device still holds.
    virtual qint64 bytesAvailable() const = 0;
};

struct OpenedInput {
    std::unique_ptr<Input> input;
    QString name;   // the device's, when there is one
    int rate = 0;
    int channels = 0;
    QString error;  // when there is no input: why, for the user
};

// Opens the default input at 48 kHz (else its preferred rate), mono or stereo.
OpenedInput openInput();

// Gives the calling thread, which carries sound to or from a device, the priority a sound server
// gives its own threads, where the system allows it (else nothing changes): on a machine busy on
// every core a block the device waits for must not wait its turn behind the rest. The first
// output or input opened also starts the sound server client's own thread, which moves every
// block between the program and the server: it is started at that priority, whatever thread
// opened it.
void raiseThisThread();

// ---- between the program and the module ----

struct Module {
    int version;
    Output *(*openOutput)(const OutputFormat &format, const std::function<QIODevice *()> &source,
                          std::function<void()> stopped);
    // The input, or nothing and `error` set; `name` is set whenever there is a device.
    Input *(*openInput)(QString &name, int &rate, int &channels, QString &error);
};
inline constexpr int moduleVersion = 2;
inline constexpr char moduleEntry[] = "quorl_audio_devices_module";
inline constexpr char moduleFile[] = "quorl-audio.so";

}  // namespace quorl::AudioDevices
