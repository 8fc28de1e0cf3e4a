#pragma once

// SVG path data (the text of a `d` attribute) to a QPainterPath, for the agent tools that
// create and reshape path layers. Strict where the SVG standard recovers: the first error
// aborts the whole parse. A pure function, safe on any thread.

#include "model/bezier.h"

#include <QByteArray>
#include <QPainterPath>
#include <QString>

#include <exception>

namespace quorl::SVGPath {

class ParseError : public std::exception {
public:
    explicit ParseError(QString message);
    // What went wrong, e.g. "expected arc flag".
    QString message;
    // For the user: "SVG path: " and the message.
    QString description() const;
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QByteArray utf8_;
};

// Empty text, or only separators, is an empty path. Every number read must be finite: a
// value such as 1e400 is refused like any other malformed number.
QPainterPath parse(const QString &d);
// The same, also as subpaths that keep their openness: only Z closes one.
Bezier::PathBuilder parseOutline(const QString &d);

}  // namespace quorl::SVGPath
