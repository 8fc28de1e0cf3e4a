#include "app/launch_options.h"

#include "app/editor_window.h"
#include "app/window_snapshot.h"
#include "editor/editor_model.h"
#include "model/json_io.h"
#include "pdf/pdf_import.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <locale.h>

namespace quorl::LaunchOptions {

namespace {

SelfTestRunner &selfTestRunner()
{
    static SelfTestRunner runner;
    return runner;
}

void runSelfTest(EditorModel &model, const QString &output)
{
    if (selfTestRunner()) {
        selfTestRunner()(model, output);
        return;
    }
    QTextStream(stderr) << "self-test: not part of this build\n";
    QCoreApplication::exit(1);
}

// The "--sound=" task: the file as the soundtrack, the operations appended, then the sound
// selected. Failures are swallowed: a switch never reports, and the sound ends selected anyway.
QCoro::Task<> loadLaunchSound(QPointer<EditorModel> model, QString path, QList<AudioOp> ops)
{
    if (!model)
        co_return;
    try {
        QCoro::Task<Soundtrack> loading = model->loadSoundtrack(path);
        co_await loading;
    } catch (...) {
    }
    if (model && !ops.isEmpty()) {
        try {
            QCoro::Task<> adding = model->addSoundOps(ops);
            co_await adding;
        } catch (...) {
        }
    }
    if (!model)
        co_return;
    model->select(QList<QUuid>(), false);
    model->setSoundSelected(true);
}

// The window a size applies to: the first visible editor window. It goes to the primary
// screen's bottom-left corner, within what panels and docks leave of the screen.
void resizeFirstWindow(QSizeF size)
{
    for (QWidget *window : applicationWindows()) {
        if (!window->isVisible() || !qobject_cast<EditorWindow *>(window))
            continue;
        // Lengths below the window's minimum end at the minimum; lengths past what the screen
        // shows end there, though never below the size every window opens at.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        window->resize(fittedWindowSize(size, screen ? area.size().expandedTo(EditorWindow::defaultSize) : QSize()));
        // The frame's bottom edge on the area's: the frame is taller than the window by what
        // the window manager adds, as it now knows it.
        window->move(area.left(), area.top() + area.height() - window->frameGeometry().height());
        window->update();
        return;
    }
}

}  // namespace

std::optional<QString> value(const QStringList &arguments, QStringView name)
{
    for (const QString &argument : arguments)
        if (argument.size() > name.size() && argument.startsWith(name) && argument[name.size()] == u'=')
            return argument.mid(name.size() + 1);
    return std::nullopt;
}

bool flag(const QStringList &arguments, QStringView name)
{
    return std::any_of(arguments.begin(), arguments.end(), [&](const QString &a) { return a == name; });
}

std::optional<double> number(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes[0])))
        return std::nullopt;
    // Qt sets the process locale from the environment; switches are always written the C way.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, c);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return v;
}

std::optional<qint64> integer(const QString &text)
{
    // Digits to the very end: `$` would also match before a final line feed.
    static const QRegularExpression form(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<FormatPreset> preset(const QString &value)
{
    const std::optional<qint64> n = integer(value);
    if (!n || *n < 1 || *n > formatPresets().size())
        return std::nullopt;
    return formatPresets()[*n - 1];
}

std::optional<WorkspaceMode> mode(const QString &value) { return enumFromRaw<WorkspaceMode>(value); }

std::optional<Tool> tool(const QString &value) { return enumFromRaw<Tool>(value); }

QStringList layerNames(const QString &value) { return value.split(u',', Qt::SkipEmptyParts); }

std::optional<QSizeF> windowSize(const QString &value)
{
    QList<double> lengths;
    for (const QString &piece : value.split(u'x', Qt::SkipEmptyParts)) {
        const std::optional<double> v = number(piece);
        if (!v)
            continue;
        lengths.append(std::isnan(*v) ? 0.0 : std::clamp(*v, 0.0, maxWindowLength));
    }
    if (lengths.size() != 2)
        return std::nullopt;
    return QSizeF(lengths[0], lengths[1]);
}

QSize fittedWindowSize(QSizeF size, QSize available)
{
    const QSize rounded(qRound(size.width()), qRound(size.height()));
    return available.isValid() ? rounded.boundedTo(available) : rounded;
}

std::optional<double> time(const QString &value) { return number(value); }

QList<AudioOpKind> soundOperations(const QString &value)
{
    QList<AudioOpKind> kinds;
    for (const QString &piece : value.split(u',', Qt::SkipEmptyParts))
        if (const std::optional<AudioOpKind> kind = enumFromRaw<AudioOpKind>(piece))
            kinds.append(*kind);
    return kinds;
}

QStringList documentPaths(const QStringList &arguments)
{
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty() && !arguments[i].startsWith(u'-'))
            paths.append(arguments[i]);
    return paths;
}

void setSelfTestRunner(SelfTestRunner runner) { selfTestRunner() = std::move(runner); }

QCoro::Task<> apply(EditorModel &editor, QStringList arguments)
{
    // The window may close while a file loads; nothing after that touches its model.
    const QPointer<EditorModel> model(&editor);
    if (flag(arguments, u"--demo"))
        model->newDemo();
    if (const std::optional<QString> path = value(arguments, u"--open")) {
        const QString file = QFileInfo(*path).absoluteFilePath();
        QCoro::Task<bool> loading = model->load(file);
        // A PDF or Illustrator file arrives when its import ends, whatever the switches after
        // it did to the document shown until then; it runs on by itself.
        if (!PDFImport::isImportable(file)) {
            co_await loading;
            if (!model)
                co_return;
        }
    }
    if (const std::optional<QString> v = value(arguments, u"--new"))
        if (const std::optional<FormatPreset> p = preset(*v))
            model->newDocument(*p);
    if (const std::optional<QString> v = value(arguments, u"--mode"))
        if (const std::optional<WorkspaceMode> m = mode(*v))
            model->setMode(*m);
    if (const std::optional<QString> v = value(arguments, u"--tool"))
        if (const std::optional<Tool> t = tool(*v))
            model->setTool(*t);
    if (const std::optional<QString> v = value(arguments, u"--select")) {
        const QStringList names = layerNames(*v);
        QList<QUuid> ids;
        for (const Layer &layer : model->document().allLayers())
            if (names.contains(layer->name))
                ids.append(layer->id);
        model->select(ids, false);
    }
    if (const std::optional<QString> output = value(arguments, u"--selftest"))
        QTimer::singleShot(0, model, [model, path = *output] {
            if (model)
                runSelfTest(*model, path);
        });
    if (const std::optional<QString> v = value(arguments, u"--size"))
        if (const std::optional<QSizeF> size = windowSize(*v))
            QTimer::singleShot(500, qApp, [s = *size] { resizeFirstWindow(s); });
    if (const std::optional<QString> v = value(arguments, u"--time"))
        if (const std::optional<double> t = time(*v))
            model->seek(*t);
    // The operations are read only with a sound; each is a new one with default parameters.
    if (const std::optional<QString> sound = value(arguments, u"--sound")) {
        QList<AudioOp> ops;
        for (const AudioOpKind kind : soundOperations(value(arguments, u"--sound-ops").value_or(QString())))
            ops.append(AudioOp(kind));
        loadLaunchSound(model, QFileInfo(*sound).absoluteFilePath(), ops);
    }
}

void applyOnce(EditorModel &model)
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    apply(model, QCoreApplication::arguments());
}

}  // namespace quorl::LaunchOptions
