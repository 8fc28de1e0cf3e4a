#include "editor/files/recents.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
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

} // namespace

void add(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QSettings settings;
    QStringList list = stored(settings);
    list.removeAll(absolute);
    list.prepend(absolute);
    settings.setValue(settingsKey(), list.mid(0, maxEntries));
}

QStringList paths()
{
    const QSettings settings;
    QStringList existing;
    for (const QString &path : stored(settings)) {
        if (QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

} // namespace quorl::Recents
