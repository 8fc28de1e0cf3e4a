#include "editor/files/recents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QThreadPool>
#include <QVariant>

namespace quorl::Recents {

namespace {

constexpr qsizetype maxEntries = 8;

QString settingsKey() { return QStringLiteral("recentFiles"); }

// Anything but a list of strings counts as empty. The INI form cannot tell a one-entry list
// from a plain string, so a string is read as that one entry.
QStringList stored(const QSettings &settings)
{
    const QVariant value = settings.value(settingsKey());
    QStringList list;
    switch (value.typeId()) {
    case QMetaType::QStringList:
        list = value.toStringList();
        break;
    case QMetaType::QString:
        list = QStringList{value.toString()};
        break;
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return {};
            list.append(item.toString());
        }
        break;
    default:
        return {};
    }
    list.removeAll(QString());
    return list;
}

// The list with each path put first in turn. Doing it again changes nothing, so a list that
// already holds some of the additions comes out the same.
QStringList withAdded(QStringList list, const QStringList &added)
{
    for (const QString &path : added) {
        list.removeAll(path);
        list.prepend(path);
    }
    return list.mid(0, maxEntries);
}

// Writing the settings file waits for the disk (a flush and a rename, longer behind other
// writes): that is done on a thread of its own, one write after another, and until a path is
// in the file it is kept here, where the program's own readers find it.
struct Writes {
    QMutex mutex;
    QStringList pending;  // oldest first
    QThreadPool writer;
    Writes() { writer.setMaxThreadCount(1); }
};

Writes &writes()
{
    static Writes w;
    return w;
}

} // namespace

void add(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    Writes &w = writes();
    {
        const QMutexLocker lock(&w.mutex);
        w.pending.append(absolute);
    }
    // The file QSettings() names now, whenever the write comes.
    const QString organization = QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                               : QCoreApplication::organizationName();
    w.writer.start([&w, absolute, organization, application = QCoreApplication::applicationName(),
                    format = QSettings::defaultFormat()] {
        {
            QSettings settings(format, QSettings::UserScope, organization, application);
            settings.setValue(settingsKey(), withAdded(stored(settings), {absolute}));
            settings.sync();
        }
        const QMutexLocker lock(&w.mutex);
        w.pending.removeOne(absolute);
    });
}

QStringList paths()
{
    QStringList pending;
    {
        Writes &w = writes();
        const QMutexLocker lock(&w.mutex);
        pending = w.pending;
    }
    const QSettings settings;
    QStringList existing;
    for (const QString &path : withAdded(stored(settings), pending)) {
        if (QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

bool waitUntilWritten(int msecs)
{
    return writes().writer.waitForDone(msecs);
}

} // namespace quorl::Recents
