#pragma once

// The assistant window's terminal: runs the coding assistant in the person's login shell against
// our agent server, and after it ends, starts a new session on the next key.

#include "terminal/terminal_view.h"

namespace quorl {

class ClaudeTerminalView : public TerminalView {
    Q_OBJECT
public:
    explicit ClaudeTerminalView(QWidget *parent = nullptr);

    // True from launch() until the tool's process ends.
    bool running() const { return running_; }
    // Starts the tool: the command line of AssistantLaunch in the login shell, with the agent
    // server's port, in the working folder of the agents' target editor.
    void launch();
    // Ends the tool now (SIGHUP, then SIGKILL after a grace time); no notice is written.
    void end();

    // What is written under the tool's last output when it ends.
    static QByteArray exitNotice();

protected:
    // While nothing runs, a key starts a new session and is not passed on.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void processEnded();

    bool running_ = false;
    int session_ = 0;
};

}  // namespace quorl
