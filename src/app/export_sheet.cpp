/*
 * Builds the dialog that exports the document as video and keeps it in step with the editor model.
 * The sheet holds only the chosen codec and scale; the document's size and length, and whether an
 * export is running, are read from the model each time. Menu choices, document edits and progress
 * reports all end in refresh(), which rewrites the rows and switches between the idle and the
 * exporting look. Buttons and keys call into the model, and the sheet changes its look when the
 * model signals back.
 */
#include "app/export_sheet.h"

#include "editor/editor_model.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/panel_section.h"
#include "widgets/swiss_menu.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace ExportText {

namespace {
// Truncates toward zero, so 540.5 reads 540. The finite check has to come before the cast, since
// converting NaN or an infinity to qint64 is undefined; those read as an en dash.
QString whole(double v) { return std::isfinite(v) ? QString::number(qint64(std::trunc(v))) : QStringLiteral("\u2013"); }
}  // namespace

QString sizeOption(double scale, double width, double height)
{
    return whole(100 * scale) + QStringLiteral("%   ") + whole(width * scale) + QStringLiteral(" \u00d7 ") + whole(scale * height);
}

QString frames(double duration, double fps)
{
    // Half a second at 25 fps is 12.5 and counts as 13; 0.01 s at 30 fps rounds to 0 and is raised
    // to 1. A NaN product gives 1 as well, because std::max keeps its first argument when the
    // comparison fails.
    const double n = std::max(1.0, std::round(duration * fps));
    // %g drops trailing zeros and keeps six significant digits: 30.0 reads 30, and 23.976 stays as
    // it is.
    return whole(n) + QStringLiteral(" at ") + QString::asprintf("%g", fps) + QStringLiteral(" fps");
}

// With the fraction dropped, 0.999 still reads 99%.
QString progress(double fraction) { return QStringLiteral("Rendering ") + whole(fraction * 100) + u'%'; }

}  // namespace ExportText

// A 3-px bar: a 1-px rule along its whole width under an ink bar as wide as the fraction done.
class ExportProgressBar : public QWidget {
public:
    explicit ExportProgressBar(QWidget *parent) : QWidget(parent) { setFixedHeight(3); }
    void setFraction(double f)
    {
        // std::clamp would let NaN through, so a value that is not finite becomes 0 first; even
        // positive infinity draws an empty bar, not a full one.
        fraction_ = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 1, width(), 1), Swiss::rule);
        // Painted after the rule so that it covers the part already done. The width may end
        // between pixels: 420 px at 0.333 gives 139.86.
        painter.fillRect(QRectF(0, 0, width() * fraction_, 3), Swiss::ink);
    }

private:
    double fraction_ = 0;
};

namespace {

// The default action: "Export" in paper on an ink ground.
class InkButton : public QAbstractButton {
public:
    InkButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setFont(Swiss::font(12, QFont::Medium));
        // Without focus the button takes no key presses itself; Return starts an export through
        // the sheet's keyPressEvent.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return {16 + m.horizontalAdvance(text()) + 16, 7 + m.height() + 7};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), isDown() ? Swiss::ink70 : Swiss::ink);
        painter.setPen(Swiss::paper);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};


// One line of the sheet: the label in a 90-px cell, the control, a stretch; 10 px above and
// below and a rule along its bottom.
QWidget *exportRow(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 10, 0, 10);
    auto *caption = new Caption(label, Swiss::font(12), Swiss::sub, row);
    caption->setBoxWidth(90);
    line->addWidget(caption);
    // A control made with the sheet as its parent moves to the row here, and from then on is
    // deleted with it.
    control->setParent(row);
    line->addWidget(control);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(new Hairline(false, Swiss::rule, row));
    return row;
}

}  // namespace

ExportSheet::ExportSheet(EditorModel *model, QWidget *parent) : QDialog(parent), model_(model)
{
    setWindowTitle(QStringLiteral("Export Video"));
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    // Ties the dialog to its layout's size hint: it grows and shrinks as refresh() shows or hides
    // the progress block, and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new Caption(QStringLiteral("Export Video"), Swiss::font(18, QFont::Medium), Swiss::ink, this));
    layout->addSpacing(18);
    auto *titleRule = new Hairline(false, Swiss::ink, this);
    titleRule->setMinimumWidth(contentWidth);
    layout->addWidget(titleRule);

    format_ = new SwissMenu(this);
    // The codec list does not depend on the document, so it is set once; refresh() merely has the
    // menu update itself.
    format_->setOptions<ExportCodec>(allExportCodecs(), Binding<ExportCodec>{[this] { return codec_; }, [this](const ExportCodec &c) {
                                                                                  codec_ = c;
                                                                                  refresh();
                                                                              }},
                                     [](const ExportCodec &c) { return exportCodecRawValue(c); });
    layout->addWidget(exportRow(QStringLiteral("Format"), format_, this));
    size_ = new SwissMenu(this);
    layout->addWidget(exportRow(QStringLiteral("Size"), size_, this));
    frames_ = new Caption(QString(), Swiss::font(12), Swiss::ink, this);
    layout->addWidget(exportRow(QStringLiteral("Frames"), frames_, this));

    progressBlock_ = new QWidget(this);
    auto *progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 16, 0, 0);
    progress->setSpacing(6);
    bar_ = new ExportProgressBar(progressBlock_);
    bar_->setFixedWidth(contentWidth);
    progress->addWidget(bar_);
    progressLabel_ = new Caption(QString(), Swiss::font(11), Swiss::sub, progressBlock_);
    progress->addWidget(progressLabel_);
    layout->addWidget(progressBlock_);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 24, 0, 0);
    buttons->setSpacing(20);
    buttons->addStretch(1);
    cancel_ = new TextButton(QStringLiteral("Cancel"), Swiss::sub, this);
    buttons->addWidget(cancel_);
    export_ = new InkButton(QStringLiteral("Export"), this);
    buttons->addWidget(export_);
    layout->addLayout(buttons);

    connect(cancel_, &QAbstractButton::clicked, this, &ExportSheet::cancel);
    connect(export_, &QAbstractButton::clicked, this, &ExportSheet::startExport);
    // An edit of the document while the sheet is open updates the size and frame rows.
    connect(model, &EditorModel::documentChanged, this, &ExportSheet::refresh);
    connect(model, &EditorModel::exportProgressChanged, this, &ExportSheet::refresh);
    // Fills the rows and hides the progress block. It has to come last, as it touches widgets made
    // throughout this constructor.
    refresh();
}

bool ExportSheet::isExporting() const { return model_ && model_->exportProgress().has_value(); }

QString ExportSheet::framesText() const { return frames_->text(); }

// isHidden() tells whether the block itself was hidden by refresh(), so the answer holds even
// while the sheet is not on screen, where isVisible() would be false.
QString ExportSheet::progressText() const { return progressBlock_->isHidden() ? QString() : progressLabel_->text(); }

void ExportSheet::refresh()
{
    if (!model_)
        return;
    const QuorlDocument &doc = model_->document();
    const double w = doc.width, h = doc.height;
    // Set again on each refresh because the labels carry the document's width and height, captured
    // by value. The choice survives, since it lives in scale_ and not in the options.
    size_->setOptions<double>({0.5, 1.0, 2.0}, Binding<double>{[this] { return scale_; }, [this](const double &s) {
                                                                   scale_ = s;
                                                                   refresh();
                                                               }},
                              [w, h](const double &s) { return ExportText::sizeOption(s, w, h); });
    format_->refresh();
    frames_->setText(ExportText::frames(doc.duration, doc.fps));
    const std::optional<double> progress = model_->exportProgress();
    progressBlock_->setVisible(progress.has_value());
    if (progress) {
        bar_->setFraction(*progress);
        progressLabel_->setText(ExportText::progress(*progress));
    }
    // Exporting leaves only Cancel, in ink, which stops the export instead of closing.
    export_->setVisible(!progress);
    cancel_->setColor(progress ? Swiss::ink : Swiss::sub);
}

void ExportSheet::startExport()
{
    // Return and the button both arrive here; the check keeps a second export from being started
    // over a running one.
    if (model_ && !isExporting())
        model_->exportVideo(codec_, scale_);
}

void ExportSheet::cancel()
{
    // The first press during an export stops it and leaves the sheet open with its choices; once
    // the model's progress is cleared, the next press closes the sheet.
    if (isExporting()) {
        model_->cancelExport();
        return;
    }
    reject();
}

void ExportSheet::keyPressEvent(QKeyEvent *event)
{
    // Return exports and Escape closes only while idle; during an export Cancel has no key.
    const bool idle = !isExporting();
    // Escape is consumed even during an export: passed on, QDialog would reject the sheet while
    // the export was still running.
    if (event->key() == Qt::Key_Escape) {
        if (idle)
            reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (idle)
            startExport();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quorl
