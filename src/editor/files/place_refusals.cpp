/*
 * Gathers refused pictures and words them as one notice. A refusal passed to add() joins the
 * record that already has its reason or starts a new one, and notice() turns each record into a
 * line, in the order the records began. Single and grouped sentences both word the reason through
 * sentenceOf().
 */
#include "editor/files/place_refusals.h"

#include <QFileInfo>

namespace quorl {

namespace {

// More than this many names in one sentence: the first ones, and how many more.
constexpr qsizetype namesShown = 10;

// A reason as a sentence of its own.
QString sentenceOf(const QString &reason)
{
    QString text = reason;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

}  // namespace

MediaError unreadableImage(const QString &path, const QString &reason)
{
    QString text = QStringLiteral("Couldn't read image %1.").arg(QFileInfo(path).fileName());
    if (!reason.isEmpty())
        text += u' ' + sentenceOf(reason);
    return MediaError(text);
}

PlaceRefused::PlaceRefused(const QString &fileName, const QString &reason)
    : MediaError(unreadableImage(fileName, reason).message()), fileName_(fileName), reason_(reason)
{
}

QString PlaceRefusals::sentence(const QStringList &fileNames, const QString &reason)
{
    if (fileNames.size() == 1)
        return unreadableImage(fileNames.first(), reason).message();
    QStringList quoted;
    // Eleven names are all listed, while twelve become ten and "2 more", so the tail never reads
    // "1 more".
    for (const QString &name : fileNames.mid(0, fileNames.size() > namesShown + 1 ? namesShown : fileNames.size()))
        quoted.append(QStringLiteral("\u201c%1\u201d").arg(name));
    if (fileNames.size() > quoted.size())
        quoted.append(QStringLiteral("%1 more").arg(fileNames.size() - quoted.size()));
    // Needs at least one name; notice() ensures it, as a record with a reason starts with one.
    QString names = quoted.last();
    if (quoted.size() > 1)
        names = QStringList(quoted.mid(0, quoted.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names;
    // One arg() call fills both places, so a file name holding "%2" is not taken for a
    // placeholder.
    return QStringLiteral("Couldn't read images %1. %2").arg(names, sentenceOf(reason));
}

void PlaceRefusals::add(const MediaError &error)
{
    if (const auto *refused = dynamic_cast<const PlaceRefused *>(&error)) {
        // An empty reason never matches, so pictures refused without one keep a line each.
        for (Said &s : said_)
            if (!s.reason.isEmpty() && s.reason == refused->reason()) {
                s.fileNames.append(refused->fileName());
                return;
            }
        said_.append({error.message(), refused->reason(), {refused->fileName()}});
        return;
    }
    said_.append({error.message(), QString(), {}});
}

QString PlaceRefusals::notice() const
{
    QStringList lines;
    for (const Said &s : said_)
        lines.append(s.reason.isEmpty() || s.fileNames.size() == 1 ? s.message : sentence(s.fileNames, s.reason));
    return lines.join(u'\n');
}

}  // namespace quorl
