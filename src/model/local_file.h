#pragma once

// Files named by a path from outside. Reading takes only regular files: a FIFO, a device or a
// socket would block the reading thread for good or never end. Writing replaces a file whole or
// not at all, and every failure carries the system's own reason ("No space left on device").

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>

namespace quorl {

// The sentence that refuses a path naming something other than a regular file.
QString notRegularFileMessage(const QString &path);

// That sentence when `path` names something that exists and is no regular file (symbolic
// links are followed); nothing when it is one, or cannot be examined: a missing file is left to
// the opener, which says so in its own words.
std::optional<QString> notRegularFile(const QString &path);

// A descriptor (blocking, close-on-exec) reading the regular file at `path`, or -1 with a
// sentence for the user in `error`. Opened without waiting, so a FIFO cannot block the open,
// and checked on the descriptor itself, so nothing can be swapped in between.
int openRegularFile(const QString &path, QString *error);

// The whole of a regular file of at most `maxBytes`, or a sentence for the user. The file is
// opened without waiting (so a FIFO cannot block the open) and checked before a byte is read.
struct FileRead {
    std::optional<QByteArray> bytes;
    QString error;
};
FileRead readRegularFile(const QString &path, qint64 maxBytes);

// A file written beside its destination and put in its place only by commit(), once everything
// was written and flushed to the disk; until then, and whenever anything fails, the old file
// stays as it was. Where the file system allows, the file has no name until commit() (a killed
// process leaves nothing behind); elsewhere it is a hidden ".NAME.<random>.part". Leftovers of a
// killed write of that form, a minute old or more, are removed by the next write to the same
// destination.
//
// It is a write-only QIODevice, so QPdfWriter, QImageWriter and the like can write to it; a
// writer that opens its output by name itself (FFmpeg) writes to writablePath().
class AtomicFile : public QIODevice {
public:
    explicit AtomicFile(const QString &destination, QObject *parent = nullptr);
    ~AtomicFile() override;  // discards an uncommitted file

    // Creates the temporary file (write-only; any other mode is refused). False with failure()
    // set when the folder cannot take it.
    bool open(OpenMode mode = QIODevice::WriteOnly) override;
    // Flushes the file to the disk and puts it in place of the destination, keeping an old
    // file's permissions. False with failure() set, the destination untouched, on any failure,
    // including one of an earlier write.
    bool commit();
    // For a file the program can make again from what it has (a cache): commit() then puts it
    // in place without waiting for the disk. After a crash such a file may be missing or short,
    // so its reader must check that it is whole.
    void skipFlushToDisk() { flushToDisk_ = false; }
    // Drops the file without touching the destination.
    void discard();

    // The system's reason for the first failure, empty while there is none.
    QString failure() const { return failure_; }
    // A path naming the open temporary file, for writers that open files themselves.
    QString writablePath() const;
    const QString &destination() const { return destination_; }

    // Tests: the next commit() of any AtomicFile fails as if flushing had hit the error
    // `errnoValue` (ENOSPC for a full disk). Zero clears it.
    static void failNextCommitForTesting(int errnoValue);
    // Tests: make temporaries with a name, as where the file system cannot do otherwise.
    static void useNamedTemporariesForTesting(bool named);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(int errnoValue);
    bool openNamed(const QString &folder, const QString &name);
    void closeFd();

    QString destination_;  // symbolic links resolved: the file they point at is replaced
    QString tempPath_;     // the named form's path, empty for a file without a name
    QString failure_;
    int fd_ = -1;
    qint64 written_ = 0;     // bytes written so far
    qint64 sentToDisk_ = 0;  // of which the disk was asked to take the first ones already
    bool committed_ = false;
    bool flushToDisk_ = true;
};

// Replaces the file at `path` with `bytes`, whole or not at all. On failure, false with the
// system's reason in `failure` and the old file as it was.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *failure);

// The program is ending: every AtomicFile write under way or to come fails ("Operation
// canceled"), leaving the old file, and so do PNG encodings, so that a long save ends at once
// with its reason instead of holding the process. For good: nothing turns it off.
void stopFileWrites();
bool fileWritesStopped();
// The reason a write gives when stopped, in the system's words.
QString stoppedWriteReason();

}  // namespace quorl
