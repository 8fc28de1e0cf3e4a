/*
 * Turns a soundtrack and its measurement report into the text the sound panel shows, and tells
 * whether a measurement still fits the current soundtrack. The functions work on their arguments
 * alone, and missing values lead to fallback text instead of an error.
 */
#include "panels/sound/sound_panel_logic.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace quorl::soundpanel {

QString lengthLine(const Soundtrack &sound)
{
    if (!sound.hasActiveOps())
        return QString::asprintf("%.2f s", sound.sourceDuration);
    // Falls back to the source length when no processed duration is known.
    return QString::asprintf("%.2f s \u2192 %.2f s edited", sound.sourceDuration,
                             sound.processedDuration.value_or(sound.sourceDuration));
}

QString volumeText(double volume)
{
    const double percent = std::round(volume * 100);
    // Converting a value that is not finite to an integer is undefined, so only the sign is shown;
    // 0.826 gives "83%".
    if (!std::isfinite(percent))
        return QStringLiteral("%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

namespace {

// A report value in its own text form: numbers in their shortest form, as they were written.
QString textOf(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Missing values, nulls, arrays and objects give empty text, which leaves just the unit in the
    // row.
    return QString();
}

}  // namespace

QList<ReportRow> reportRows(const QJsonObject &report)
{
    QList<ReportRow> rows{
        {QStringLiteral("Loudness"), textOf(report.value(QStringLiteral("lufs"))) + QStringLiteral(" LUFS")},
        {QStringLiteral("Peak"), textOf(report.value(QStringLiteral("peak_db"))) + QStringLiteral(" dB")},
        {QStringLiteral("Noise floor"), textOf(report.value(QStringLiteral("noise_floor_db"))) + QStringLiteral(" dB")},
    };
    const QJsonValue silences = report.value(QStringLiteral("silences"));
    rows.append({QStringLiteral("Silences"), QString::number(silences.isArray() ? silences.toArray().size() : 0)});
    const QJsonValue clipped = report.value(QStringLiteral("clipped_samples"));
    if (clipped.isDouble()) {
        const double n = clipped.toDouble();
        // Only a positive whole number adds the row: 3 does, 0 and 2.5 do not. The upper bound
        // keeps the cast within qint64.
        if (n > 0 && n == std::floor(n) && n < 9.0e15)
            rows.append({QStringLiteral("Clipped"), QString::number(qint64(n)) + QStringLiteral(" samples")});
    }
    return rows;
}

bool measurementStillCurrent(const Soundtrack &measured, const std::optional<Soundtrack> &current)
{
    // Only the file path and the chain count; a changed start, for example, keeps the measurement.
    return current && current->path == measured.path && current->ops == measured.ops;
}

}  // namespace quorl::soundpanel
