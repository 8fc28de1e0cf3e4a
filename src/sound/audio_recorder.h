#pragma once

// The window's microphone recorder. It opens no device until a recording starts; the recording
// itself comes with the sound engine.

namespace quorl {

struct RecordingSettings {
    int countInBars = 1;
    double bpm = 120;
    int beatsPerBar = 4;
    double clickVolume = 0.7;
    double maxDuration = 0;  // 0: no limit
};

class AudioRecorder {
public:
    bool isRecording() const { return false; }
    RecordingSettings settings;
};

}  // namespace quorl
