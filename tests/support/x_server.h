#pragma once

// An X server of a test's own (Xvfb, which runs no window manager and no compositing manager),
// for what only a real display shows: the clipboard between programs, keys given to a window.

#include "patience.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace quorl::test {

class XServer {
public:
    XServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // It says its display's number once it is ready for connections.
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x900x24")});
        if (!QTest::qWaitFor([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }, patience))
            return;
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = u':' + QString::fromLatin1(number);
    }
    ~XServer()
    {
        server_.terminate();
        server_.waitForFinished(patience);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Empty when there is no Xvfb or it did not start.
    const QString &display() const { return display_; }
    // Why there is no display, to skip with.
    QString why() const
    {
        return server_.program().isEmpty() ? QStringLiteral("no Xvfb (scripts/deps.sh installs it)")
                                           : QString::fromLocal8Bit(server_.readAllStandardError());
    }
    // The system's environment with this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), display_);
        return env;
    }

private:
    mutable QProcess server_;
    QString display_;
};

}  // namespace quorl::test
