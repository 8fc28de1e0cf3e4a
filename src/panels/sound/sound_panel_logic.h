#pragma once

// The texts of the soundtrack's panel, free of widgets: the length line, the volume, and the
// rows of a measurement report.

#include "model/soundtrack.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quorl::soundpanel {

// "12.00 s", or "12.00 s → 9.50 s edited" while some operation is enabled.
QString lengthLine(const Soundtrack &sound);

// The volume as a whole percentage, halves away from zero: 0.125 gives "13%".
QString volumeText(double volume);

struct ReportRow {
    QString label;
    QString value;
    bool operator==(const ReportRow &) const = default;
};

// Loudness, peak, noise floor, silences and, only when some were clipped, the clipped samples;
// each value as the report wrote it, followed by its unit.
QList<ReportRow> reportRows(const QJsonObject &report);

// Whether a measurement of `measured` still describes `current`: the same file through the
// same chain. One that does not is dropped when it arrives.
bool measurementStillCurrent(const Soundtrack &measured, const std::optional<Soundtrack> &current);

}  // namespace quorl::soundpanel
