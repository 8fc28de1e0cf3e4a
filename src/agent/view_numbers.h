#pragma once

// Numbers as the agent views write them. JSON has no infinity or NaN, so a value that is not
// finite is written as null rather than left to the writer.

#include <QJsonObject>
#include <QJsonValue>

namespace quorl::AgentTools {

// The number, or null when it is not finite.
QJsonValue finiteNumber(double v);
// Rounded to two decimals, halves away from zero; null when not finite.
QJsonValue round2(double v);
// The same number as a double (not finite stays not finite).
double round2Value(double v);
// The rectangle form of "no rectangle": no origin (null) and no extent.
QJsonObject nullRect();

}  // namespace quorl::AgentTools
