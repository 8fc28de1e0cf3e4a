#include "check_folder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::SelfTestFolder {

namespace {

// A real folder (not a link) of this user that no one else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info = {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 0077) == 0;
}

// Whether this process may use the folder at `path`: it holds the folder's lock for the rest of
// its life (a run ends the process), so a second run started meanwhile finds it taken and does
// not empty the folder under the first. A lock file that is not this user's is never used.
bool holdsFolder(const QString &path)
{
    static QStringList held;
    if (held.contains(path))
        return true;
    const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held.append(path);
    return true;
}

QString uniqueFolder(const QString &base)
{
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/quorl-selftest-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

}  // namespace

QString prepare(const QString &base)
{
    const QString path = base + QStringLiteral("/quorl-selftest-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    if (!holdsFolder(path))
        return uniqueFolder(base);
    struct stat info = {};
    if (::lstat(native.constData(), &info) == 0) {
        // Only a folder of our own is emptied; a link is never followed.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            return uniqueFolder(base);
        if (!QDir(path).removeRecursively())
            return uniqueFolder(base);
    } else if (errno != ENOENT) {
        return uniqueFolder(base);
    }
    if (::mkdir(native.constData(), 0700) != 0 || !isPrivateFolder(native))
        return uniqueFolder(base);
    return path;
}

}  // namespace quorl::SelfTestFolder
