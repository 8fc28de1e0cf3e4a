#include "app/window_snapshot.h"

#include "app/launch_options.h"
#include "model/json_io.h"
#include "model/local_file.h"

#include <QApplication>
#include <QMainWindow>
#include <QBuffer>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace quorl {

QList<QWidget *> applicationWindows()
{
    // Windows in the order they were made: the top-level widgets come as a set.
    QList<QWidget *> windows;
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->parent() || window->type() == Qt::Popup || window->type() == Qt::ToolTip || window->type() == Qt::Desktop)
            continue;
        QWidget *widget = QWidget::find(window->winId());
        // A tool window made for a control of another window (a popover) is part of that window.
        if (widget && widget->windowType() == Qt::Tool && widget->parentWidget())
            continue;
        if (widget && widget->isWindow() && !windows.contains(widget))
            windows.append(widget);
    }
    return windows;
}

namespace WindowSnapshot {

namespace {

// A double as the reports write it: shortest form, always with a digit after the point.
QString decimal(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(v, 'f', 1);
    return formatDouble(v);
}

QString className(const QWidget *widget)
{
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QString listText(const QStringList &entries)
{
    QStringList quoted;
    for (const QString &entry : entries)
        quoted.append(u'"' + entry + u'"');
    return u'[' + quoted.join(QLatin1String(", ")) + u']';
}

void report(const QString &line) { QTextStream(stderr) << line << '\n'; }

}  // namespace

QString traceLine(double seconds, const QList<QWidget *> &windows)
{
    QStringList entries;
    for (const QWidget *window : windows)
        entries.append(className(window) + (window->isVisible() ? QLatin1String(":true") : QLatin1String(":false")));
    return QStringLiteral("t=") + decimal(seconds) + QStringLiteral(" windows=") + listText(entries);
}

QImage picture(const QList<QWidget *> &windows, bool contentOnly)
{
    for (QWidget *window : windows) {
        if (!window->isVisible() || window->width() <= minimumWidth)
            continue;
        QWidget *view = window;
        if (contentOnly)
            if (auto *main = qobject_cast<QMainWindow *>(window); main && main->centralWidget())
                view = main->centralWidget();
        return view->grab().toImage();
    }
    return {};
}

QString noWindowMessage(const QList<QWidget *> &windows)
{
    QStringList entries;
    for (const QWidget *window : windows) {
        const QRect frame = window->frameGeometry();
        entries.append(QStringLiteral("%1 %2 (%3, %4, %5, %6)")
                           .arg(className(window), window->isVisible() ? QStringLiteral("true") : QStringLiteral("false"),
                                decimal(frame.x()), decimal(frame.y()), decimal(frame.width()), decimal(frame.height())));
    }
    return QStringLiteral("snapshot: no window among ") + listText(entries);
}

int writeSnapshot(const QString &path, const QList<QWidget *> &windows, bool contentOnly)
{
    const QImage image = picture(windows, contentOnly);
    if (image.isNull()) {
        report(noWindowMessage(windows));
        return 2;
    }
    // Encoded whole before the file is touched: a write cut short (a full disk, a file size
    // limit) must fail with its reason rather than put a truncated picture in place of the old.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString failure;
    if (!image.save(&buffer, "PNG"))
        failure = QStringLiteral("the picture could not be encoded");
    else if (writeFileAtomically(path, png, &failure))
        return 0;
    report(QStringLiteral("snapshot: could not write \u201c%1\u201d: %2").arg(path, failure));
    return 2;
}

void scheduleIfRequested(const QStringList &arguments)
{
    // The snapshot ends the process, but only once the event loop gets back: timers that a held
    // up main thread let fall due together all still fire. A report after it says nothing.
    static bool ended = false;
    if (LaunchOptions::flag(arguments, u"--trace-windows")) {
        for (int k = 1; k <= traceReports; ++k)
            QTimer::singleShot(k * traceIntervalMs, qApp, [k] {
                if (!ended)
                    report(traceLine(k * traceIntervalMs / 1000.0, applicationWindows()));
            });
    }
    if (const std::optional<QString> path = LaunchOptions::value(arguments, u"--snapshot")) {
        const bool contentOnly = LaunchOptions::flag(arguments, u"--content-only");
        QTimer::singleShot(snapshotDelayMs, qApp, [path = *path, contentOnly] {
            ended = true;
            QCoreApplication::exit(writeSnapshot(path, applicationWindows(), contentOnly));
        });
    }
}

}  // namespace WindowSnapshot

}  // namespace quorl
