#include "app/assistant_terminal.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "app/assistant_launch.h"
#include "editor/editor_model.h"

#include <QDir>
#include <QKeyEvent>
#include <QProcessEnvironment>

namespace quorl {

ClaudeTerminalView::ClaudeTerminalView(QWidget *parent) : TerminalView(parent)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    setTerminalFont(font);
    const QColor background = QColor::fromRgbF(0.07f, 0.07f, 0.07f);
    const QColor foreground = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    setColors(background, foreground, foreground);
    // The notice goes out on a later turn, after the last of the tool's output has been shown;
    // the end of a session that was ended or replaced meanwhile writes nothing.
    connect(this, &TerminalView::finished, this, [this] {
        QMetaObject::invokeMethod(this, [this, session = session_] {
            if (session == session_)
                processEnded();
        }, Qt::QueuedConnection);
    });
}

QByteArray ClaudeTerminalView::exitNotice()
{
    return QByteArrayLiteral("\r\n\x1b[2m[Claude exited. Press any key to start a new session.]\x1b[0m\r\n");
}

void ClaudeTerminalView::launch()
{
    if (running_)
        return;
    const quint16 port = MCPServer::shared().port();
    const QString shell = AssistantLaunch::loginShell(qEnvironmentVariable("SHELL"), AssistantLaunch::accountShell());
    const QStringList environment = AssistantLaunch::environment(QProcessEnvironment::systemEnvironment().toStringList());
    const EditorModel *target = AgentTools::model();
    const QString folder = AssistantLaunch::workingFolder(target ? target->fileURL() : std::nullopt, QDir::homePath());
    running_ = true;
    ++session_;
    // A login shell, so that the person's own PATH and settings apply.
    if (!start(shell, {QStringLiteral("-l"), QStringLiteral("-c"), AssistantLaunch::commandLine(port)}, environment, folder)) {
        running_ = false;
        display(QByteArrayLiteral("\r\nThe terminal could not start ") + shell.toUtf8() + ": "
                + process().errorString().toUtf8());
        display(exitNotice());
    }
}

void ClaudeTerminalView::end()
{
    ++session_;
    process().terminate();
    running_ = false;
}

void ClaudeTerminalView::processEnded()
{
    running_ = false;
    display(exitNotice());
}

void ClaudeTerminalView::keyPressEvent(QKeyEvent *event)
{
    if (running_) {
        TerminalView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_Super_L: case Qt::Key_Super_R:
        return;  // a modifier alone is no key press yet
    default:
        break;
    }
    // Copying what the last session left on the screen starts nothing.
    if (event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_C) {
        TerminalView::keyPressEvent(event);
        return;
    }
    event->accept();
    launch();
}

}  // namespace quorl
