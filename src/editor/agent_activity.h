#pragma once

// Agents come first. While tool calls keep coming (one after another over HTTP, or a script's
// calls), the views that follow the document give way: a refresh waits until the agent has been
// quiet for a moment, and until the view followed a frame ago or more, or at most a tenth of a
// second, so that requests waiting are answered before a repaint, the views follow the document
// at most once a frame however fast the calls come, and the window still shows the agent's
// progress as it goes.

#include <QObject>

#include <functional>

namespace quorl::AgentActivity {

inline constexpr int quietMs = 4;
inline constexpr int frameMs = 16;
inline constexpr int longestWaitMs = 100;

// A tool call starts or ends (main thread).
void note();
// Milliseconds on a steady clock; tests set their own (nothing: the real one). Forgets when the
// agent was last heard.
void setClock(std::function<qint64()> clock);
// Runs `refresh` on a later turn of the event loop: the next one, or, while an agent is at work,
// once it has been quiet for `quietMs` and `context` followed `frameMs` ago or more (at most
// `longestWaitMs` after this call). Nothing once `context` is gone.
void whenQuiet(QObject *context, std::function<void()> refresh);
// How many of those refreshes have yet to run (or to go with their context): none once every view
// follows the document as it is.
int waiting();

}  // namespace quorl::AgentActivity
