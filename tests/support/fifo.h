#pragma once

// A named pipe standing where a file is expected. Nothing writes to it, so a reader that opens
// it waits for good; after a while a rescuer opens it for writing and closes it again, so that
// code that does wait fails its test instead of hanging the run.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::test {

class Fifo {
public:
    explicit Fifo(const QString &path, std::chrono::milliseconds rescueAfter = std::chrono::milliseconds(3000))
        : path_(path)
    {
        made_ = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        rescuer_ = std::thread([this, rescueAfter] {
            const auto start = std::chrono::steady_clock::now();
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - start < rescueAfter)
                    continue;
                // Succeeds only while a reader has it open: that reader was blocked.
                const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    rescued_ = true;
                    ::close(fd);
                }
            }
        });
    }
    ~Fifo()
    {
        stop_ = true;
        rescuer_.join();
        ::unlink(QFile::encodeName(path_).constData());
    }
    Fifo(const Fifo &) = delete;
    Fifo &operator=(const Fifo &) = delete;

    bool made() const { return made_; }
    // Whether some reader had opened it and had to be let go.
    bool readerWasBlocked() const { return rescued_; }
    const QString &path() const { return path_; }

private:
    QString path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> rescued_{false};
    std::thread rescuer_;
};

}  // namespace quorl::test
