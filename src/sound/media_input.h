#pragma once

// Opening a local movie or sound file for reading with FFmpeg, the one way every reader does it:
// regular files only (a FIFO or a device would block the reading thread for good), the file
// protocol only (a playlist inside a file must not reach the network or other files), and a
// deadline on opening and probing, past which FFmpeg gives up instead of reading on.

#include <QString>

#include <chrono>
#include <optional>

struct AVFormatContext;

namespace quorl::MediaInput {

inline constexpr std::chrono::milliseconds openDeadline{20000};

struct Opened {
    // Open, with its streams probed; the caller closes it with avformat_close_input.
    AVFormatContext *context = nullptr;
    // FFmpeg's status when there is no context.
    int status = 0;
    // A sentence for the user when the file was refused (no regular file) or given up (past
    // the deadline) rather than found unreadable by FFmpeg.
    std::optional<QString> refusal;
};

Opened open(const QString &path, std::chrono::milliseconds deadline = openDeadline);

}  // namespace quorl::MediaInput
