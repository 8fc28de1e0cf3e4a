#pragma once

// `quorl --render OUTPUT [TIME [INPUT [PAGE]]]`: a one-shot converter that runs before any
// window exists and ends the process with a status a calling script can trust.

#include <QStringList>

#include <optional>

namespace quorl::HeadlessRender {

// Nothing when the arguments ask for no render (no "--render", or nothing after it); else the
// exit status of the render, which has been carried out. Messages go to standard error.
std::optional<int> runIfRequested(const QStringList &arguments);

// Whether the arguments ask for a render of a PDF (or Illustrator) file: its import builds the
// pages on threads whose heaps grow in huge pages as they are used, so a start-up fault-in of
// the program's heap would only compete with them for the cores, and zero pages a small file
// never uses.
bool importsPdf(const QStringList &arguments);

}  // namespace quorl::HeadlessRender
