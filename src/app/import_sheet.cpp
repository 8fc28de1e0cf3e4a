/*
 * Shows how far a running import has come and passes a cancel on to the model. Each
 * importProgressChanged makes refresh read the progress again and put it in the label. The model
 * is held by a plain pointer, so it must outlive the sheet.
 */
#include "app/import_sheet.h"

#include "editor/editor_model.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl {

QString ImportText::progress(double fraction)
{
    // Truncated, so 100% appears only when the fraction reaches 1: 0.999 shows 99%. NaN and
    // infinity show 0%.
    const double percent = std::isfinite(fraction) ? std::trunc(std::clamp(fraction, 0.0, 1.0) * 100) : 0;
    return QStringLiteral("Importing ") + QString::number(qint64(percent)) + u'%';
}

int ImportSheet::delayMs = 500;

ImportSheet::ImportSheet(EditorModel *model, QWidget *parent) : QDialog(parent), model_(model)
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    label_ = new Caption(QString(), Swiss::font(13), Swiss::ink, this);
    label_->setMinimumWidth(240);
    layout->addWidget(label_);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 24, 0, 0);
    buttons->addStretch(1);
    cancel_ = new TextButton(QStringLiteral("Cancel"), Swiss::ink, this);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_->cancelImport(); });
    connect(model, &EditorModel::importProgressChanged, this, &ImportSheet::refresh);
    refresh();
}

void ImportSheet::reject()
{
    // An import that has already ended is not cancelled; the sheet just closes.
    if (model_->importProgress())
        model_->cancelImport();
    QDialog::reject();
}

QString ImportSheet::progressText() const { return label_->text(); }

void ImportSheet::refresh()
{
    // Once the progress is gone the label keeps its last text.
    if (const std::optional<double> p = model_->importProgress())
        label_->setText(ImportText::progress(*p));
}

}  // namespace quorl
