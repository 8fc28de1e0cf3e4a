#pragma once

// Pictures an import could not place, said together: a drop of many pictures that the budget
// cannot all hold brings one notice naming those left out, rather than one to dismiss for each.

#include "model/media_error.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorl {

// A picture that placed nothing: "Couldn't read image NAME." and, when known, the reason in a
// sentence of its own, naming the limit it met. Every way a picture comes in says so alike.
MediaError unreadableImage(const QString &path, const QString &reason = {});

// A picture not placed, and why: "Couldn't read image NAME. Reason."
class PlaceRefused : public MediaError {
public:
    PlaceRefused(const QString &fileName, const QString &reason);
    const QString &fileName() const { return fileName_; }
    const QString &reason() const { return reason_; }

private:
    QString fileName_;
    QString reason_;
};

class PlaceRefusals {
public:
    // A picture placed nothing, for this reason (its whole sentence).
    void add(const MediaError &error);
    bool isEmpty() const { return said_.isEmpty(); }
    // One notice: a refusal alone as it was said; pictures refused for one reason in one sentence
    // naming them all (the first few, and how many more), in the order met.
    QString notice() const;

    // "Couldn't read images “a.png”, “b.png” and “c.png”. Reason."
    static QString sentence(const QStringList &fileNames, const QString &reason);

private:
    struct Said {
        QString message;
        QString reason;  // empty: the message stands alone
        QStringList fileNames;
    };
    QList<Said> said_;
};

}  // namespace quorl
