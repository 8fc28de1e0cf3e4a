#pragma once

// Small builders the section files share.

#include "widgets/swiss_field.h"

#include <QHBoxLayout>
#include <QWidget>

#include <initializer_list>

namespace quorl::parts {

// Widgets side by side, centred vertically, `spacing` apart, kept at the leading side.
inline QWidget *hstack(int spacing, std::initializer_list<QWidget *> items, QWidget *parent = nullptr, bool stretch = true)
{
    auto *w = new QWidget(parent);
    auto *line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget *item : items)
        line->addWidget(item, 0, Qt::AlignVCenter);
    if (stretch)
        line->addStretch(1);
    return w;
}

// A numeric field; `width` > 0 fixes its whole width.
inline SwissField *field(const QString &label, Binding<double> value, const QString &unit, double step,
                         std::optional<ValueRange> range, int decimals, int labelWidth, int width = 0)
{
    auto *f = new SwissField(label, std::move(value), unit, step, range, decimals, labelWidth);
    if (width > 0)
        f->setFixedWidth(width);
    return f;
}

}  // namespace quorl::parts
