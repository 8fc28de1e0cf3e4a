#pragma once

// `quorl --render OUTPUT [TIME [INPUT [PAGE]]]`: a one-shot converter that runs before any
// window exists and ends the process with a status a calling script can trust.

#include <QStringList>

#include <optional>

namespace quorl::HeadlessRender {

// Nothing when the arguments ask for no render (no "--render", or nothing after it); else the
// exit status of the render, which has been carried out. Messages go to standard error.
std::optional<int> runIfRequested(const QStringList &arguments);

}  // namespace quorl::HeadlessRender
