#include "local_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

namespace {

QString displayName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString reason(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

std::atomic<int> injectedCommitError{0};
std::atomic<bool> namedTemporaries{false};
std::atomic<bool> writesStopped{false};

// How the hidden name of a temporary for `name` begins. A long name is cut short in it, so that
// the temporary's name keeps within the file system's 255 bytes whenever `name` itself does.
QString partPrefix(const QString &name)
{
    constexpr qsizetype room = 255 - 23;  // the two dots, up to 16 hex digits and ".part"
    QString kept = name;
    while (QFile::encodeName(kept).size() > room) {
        kept.chop(1);
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
    }
    return QLatin1Char('.') + kept + QLatin1Char('.');
}

// Leftovers of writes to the same destination that were killed before they finished (by an
// older version, or where files cannot be made without a name). A write in progress touches
// its file all the time and one being put in place is brand new: only files left alone for a
// minute are taken for leftovers.
void removeStaleParts(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const QString prefix = partPrefix(name);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Matched as text: the name may hold characters a wildcard would read otherwise.
    for (const QFileInfo &part : dir.entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden))
        if (part.fileName().startsWith(prefix) && part.lastModified().toUTC() < stale)
            QFile::remove(part.absoluteFilePath());
}

}  // namespace

QString notRegularFileMessage(const QString &path)
{
    return QStringLiteral("\u201c%1\u201d is not a regular file.").arg(displayName(path));
}

std::optional<QString> notRegularFile(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode))
        return std::nullopt;
    return notRegularFileMessage(path);
}

int openRegularFile(const QString &path, QString *error)
{
    auto failed = [&](const QString &message) {
        if (error)
            *error = message;
        return -1;
    };
    const QString name = displayName(path);
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("Couldn’t open “%1”: %2.").arg(name, reason(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(QStringLiteral("Couldn’t open “%1”: %2.").arg(name, reason(e)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(notRegularFileMessage(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    const QString name = displayName(path);
    QString error;
    const int fd = openRegularFile(path, &error);
    if (fd < 0)
        return {std::nullopt, error};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return {std::nullopt, QStringLiteral("Couldn’t open “%1”: %2.").arg(name, reason(e))};
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("Couldn’t open “%1”: the file is too large.").arg(name)};
    }
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qint64 done = 0;
    // The size is read again as we go: a file that grows meanwhile is read to its end, within
    // the limit.
    const auto readSome = [&](char *into, qint64 count) {
        for (;;) {
            const ssize_t got = ::read(fd, into, size_t(count));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    for (;;) {
        char probe[4096];
        const bool full = done == bytes.size();
        if (full && done >= maxBytes)
            break;
        // A full buffer is grown only once the file is seen to go on: a file read whole at
        // the size it had is never copied into a buffer twice as large.
        const ssize_t got = full ? readSome(probe, std::min<qint64>(qint64(sizeof probe), maxBytes - done))
                                 : readSome(bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return {std::nullopt, QStringLiteral("Couldn\u2019t read \u201c%1\u201d: %2.").arg(name, reason(e))};
        }
        if (got == 0)
            break;
        if (full) {
            bytes.resize(qsizetype(std::min<qint64>(maxBytes, std::max<qint64>({4096, bytes.size() * 2, done + got}))));
            std::memcpy(bytes.data() + done, probe, size_t(got));
        }
        done += got;
    }
    ::close(fd);
    bytes.truncate(qsizetype(done));
    return {std::move(bytes), QString()};
}

// ---- AtomicFile --------------------------------------------------------------------------------

AtomicFile::AtomicFile(const QString &destination, QObject *parent) : QIODevice(parent)
{
    QFileInfo info(destination);
    // Saving through a symbolic link replaces the file it points at and keeps the link.
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            info = QFileInfo(target);
    }
    destination_ = info.absoluteFilePath();
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::failNextCommitForTesting(int errnoValue)
{
    injectedCommitError.store(errnoValue);
}

void AtomicFile::useNamedTemporariesForTesting(bool named)
{
    namedTemporaries.store(named);
}

bool AtomicFile::fail(int errnoValue)
{
    if (failure_.isEmpty())
        failure_ = reason(errnoValue);
    return false;
}

bool AtomicFile::open(OpenMode mode)
{
    if (fd_ >= 0 || committed_)
        return false;
    if ((mode & ~(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) != 0
        || !(mode & QIODevice::WriteOnly)) {
        failure_ = QStringLiteral("the file can only be written");
        return false;
    }
    const QFileInfo info(destination_);
    const QString folder = info.absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    // A pipe, socket or device there would be replaced by a plain file (/dev/null, for one run
    // with the right to do so): such a name is refused. A folder is refused when linking in.
    if (struct stat there {}; ::stat(QFile::encodeName(destination_).constData(), &there) == 0
                              && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
        failure_ = QStringLiteral("Not a regular file");
        return false;
    }
    removeStaleParts(folder, info.fileName());
    // A file without a name until it is linked in: nothing is left if the process dies.
    if (!namedTemporaries) {
        fd_ = ::open(folderName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Linking it in goes through /proc; without it the named form is the only way.
            if (::access(QFile::encodeName(writablePath()).constData(), F_OK) != 0)
                closeFd();
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return fail(errno);  // the folder is missing or not writable: no form would do
        }
    }
    if (fd_ < 0 && !openNamed(folder, info.fileName()))
        return false;
    // A replaced file keeps who may read it.
    struct stat old {};
    if (::stat(QFile::encodeName(destination_).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool AtomicFile::openNamed(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const QString prefix = partPrefix(name);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = dir.filePath(
            prefix + QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part"));
        fd_ = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

QString AtomicFile::writablePath() const
{
    if (fd_ < 0)
        return {};
    return tempPath_.isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(fd_) : tempPath_;
}

qint64 AtomicFile::writeData(const char *data, qint64 size)
{
    if (fd_ < 0 || !failure_.isEmpty())
        return -1;
    if (writesStopped.load()) {
        fail(ECANCELED);
        return -1;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            return -1;
        }
        done += n;
    }
    written_ += done;
    // The disk starts on what is written while the rest is still being made, so the flush of
    // commit() waits only for the end of the file. Its errors come back from that flush.
    if (flushToDisk_ && written_ - sentToDisk_ >= (qint64(4) << 20)) {
        ::sync_file_range(fd_, sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE);
        sentToDisk_ = written_;
    }
    return done;
}

bool AtomicFile::commit()
{
    if (committed_)
        return true;
    if (fd_ < 0) {
        if (failure_.isEmpty())
            failure_ = QStringLiteral("the file was not open");
        return false;
    }
    auto givingUp = [this] {
        discard();
        return false;
    };
    if (!failure_.isEmpty())
        return givingUp();
    if (const int injected = injectedCommitError.exchange(0)) {
        fail(injected);
        return givingUp();
    }
    if (writesStopped.load()) {
        fail(ECANCELED);
        return givingUp();
    }
    // On the disk before it takes the old file's place: a crash right after the rename must
    // not leave an empty file behind.
    if (flushToDisk_ && ::fsync(fd_) != 0) {
        fail(errno);
        return givingUp();
    }
    const QByteArray target = QFile::encodeName(destination_);
    if (tempPath_.isEmpty()) {
        // Give the file a hidden name, then move it over the destination in one step.
        const QFileInfo info(destination_);
        QString linked;
        for (int attempt = 0; attempt < 16 && linked.isEmpty(); ++attempt) {
            const QString candidate = info.absoluteDir().filePath(
                partPrefix(info.fileName()) + QString::number(QRandomGenerator::global()->generate64(), 16)
                + QStringLiteral(".part"));
            if (::linkat(AT_FDCWD, QFile::encodeName(writablePath()).constData(), AT_FDCWD,
                         QFile::encodeName(candidate).constData(), AT_SYMLINK_FOLLOW) == 0)
                linked = candidate;
            else if (errno != EEXIST) {
                fail(errno);
                return givingUp();
            }
        }
        if (linked.isEmpty()) {
            fail(EEXIST);
            return givingUp();
        }
        tempPath_ = linked;
    }
    // The file replaced is let go on another thread: held open, it is freed when closed there,
    // and freeing a large file's pages and blocks took about as long as flushing the new one.
    const int replaced = ::open(target.constData(), O_PATH | O_CLOEXEC);
    if (::rename(QFile::encodeName(tempPath_).constData(), target.constData()) != 0) {
        if (replaced >= 0)
            ::close(replaced);
        fail(errno);
        return givingUp();
    }
    if (replaced >= 0) {
        try {
            std::thread([replaced] { ::close(replaced); }).detach();
        } catch (const std::system_error &) {
            ::close(replaced);
        }
    }
    tempPath_.clear();
    // Flushed and in place: what close() might still report changes nothing.
    closeFd();
    // The rename itself reaches the disk with the folder.
    const int folder = flushToDisk_ ? ::open(QFile::encodeName(QFileInfo(destination_).absolutePath()).constData(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : -1;
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    committed_ = true;
    QIODevice::close();
    return true;
}

void AtomicFile::closeFd()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void AtomicFile::discard()
{
    if (committed_)
        return;
    closeFd();
    if (!tempPath_.isEmpty())
        ::unlink(QFile::encodeName(tempPath_).constData());
    tempPath_.clear();
    if (isOpen())
        QIODevice::close();
}

void stopFileWrites()
{
    writesStopped.store(true);
}

bool fileWritesStopped()
{
    return writesStopped.load();
}

QString stoppedWriteReason()
{
    return reason(ECANCELED);
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *failure)
{
    AtomicFile file(path);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (failure)
        *failure = file.failure();
    return false;
}

}  // namespace quorl
