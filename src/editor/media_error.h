#pragma once

// The error of media import and placing, textures, the sound commands, recording and the
// companion link. Whoever catches it shows message() unchanged, so it must read as a whole
// sentence for the user.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorl {

class MediaError : public std::exception {
public:
    explicit MediaError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace quorl
