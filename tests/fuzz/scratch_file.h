#pragma once

// The input of a check that reads files, written where the reader finds it and taken away when the
// check ends: one name per process keeps parallel fuzz jobs apart, and a test run that replays the
// inputs leaves nothing in the temporary folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quorl::fuzz {

class ScratchFile {
public:
    // `pattern` holds %1 for the process's id.
    ScratchFile(const QString &pattern, const QByteArray &bytes)
        : path_(QDir::temp().filePath(pattern.arg(QCoreApplication::applicationPid())))
    {
        QFile f(path_);
        written_ = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    ~ScratchFile() { QFile::remove(path_); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // False where the disk, not the reader, failed.
    bool written() const { return written_; }
    const QString &path() const { return path_; }

private:
    QString path_;
    bool written_ = false;
};

}  // namespace quorl::fuzz
