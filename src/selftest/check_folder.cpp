#include "check_folder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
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
