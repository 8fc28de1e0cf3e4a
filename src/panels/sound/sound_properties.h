#pragma once

// The soundtrack's properties in the inspector: three numbered sections, "Sound" (file, length,
// start, mute, volume, fades; record, replace, export), "Edits & Filters" (the chain of
// operations with their switches, edit, move and remove, and the add menu) and "Analysis" (a
// measurement on demand). The panel keeps no copy of the document: every control reads the
// soundtrack as it is now and writes through the editor's sound commands.

#include "editor/editor_model.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quorl {

class Caption;
class PanelSection;
class SliderRow;
class SwissField;
class SwissToggle;
class TextButton;

class SoundProperties : public QObject {
    Q_OBJECT
public:
    // The sections are made as children of `parent`, which stacks them in its own column.
    SoundProperties(EditorModel &model, QWidget *parent);

    QList<PanelSection *> sections() const { return {sound_, edits_, analysis_}; }

    // Reads the soundtrack again; a changed chain rebuilds its entries and drops the report.
    void refresh();

    const std::optional<QJsonObject> &report() const { return report_; }
    bool analyzing() const { return analyzing_; }
    // Measures the edited sound in the background; the result replaces the report unless the
    // file or the chain changed meanwhile.
    void analyze();

    // What is shown, for tests and snapshots; the file name as drawn in its width.
    QString fileText() const;
    QString lengthText() const;
    QString volumeText() const;
    QString measureTitle() const;
    // The chain's entries as "Gain|Gain 6.0 dB" (title and summary), or the empty-chain text.
    QStringList chainTexts() const;
    // The analysis content: the description, or "Loudness|-14.2 LUFS" per row.
    QStringList analysisTexts() const;
    SwissField *field(const QString &label) const;
    SwissToggle *toggle(const QString &label) const;
    SliderRow *volumeRow() const { return volume_; }
    TextButton *button(const QString &title) const;
    // The icon button of operation `index` with help text `help` ("Edit", "Remove", …).
    QAbstractButton *opButton(int index, const QString &help) const;
    QWidget *entry(int index) const;
    QAbstractButton *addButton() const { return add_; }
    QWidget *processingSpinner() const { return spinner_; }

private:
    friend struct SoundPropertiesTasks;

    std::optional<Soundtrack> sound() const;
    void buildSoundSection();
    void buildEditsSection();
    void buildAnalysisSection();
    void rebuildChain(const Soundtrack &sound);
    void showReport();
    void setAnalyzing(bool on);
    void change(const std::optional<QString> &key, std::function<void(Soundtrack &)> edit);
    void chainEdit(std::function<QCoro::Task<>(EditorModel &)> edit);

    QPointer<EditorModel> model_;
    QWidget *parent_;
    std::optional<QJsonObject> report_;
    bool analyzing_ = false;
    std::optional<std::optional<QList<AudioOp>>> shownOps_;
    QString shownPath_;

    PanelSection *sound_ = nullptr;
    PanelSection *edits_ = nullptr;
    PanelSection *analysis_ = nullptr;
    QWidget *file_ = nullptr;
    Caption *length_ = nullptr;
    SliderRow *volume_ = nullptr;
    QList<SwissField *> fields_;
    SwissToggle *mute_ = nullptr;
    QList<TextButton *> buttons_;
    QWidget *spinner_ = nullptr;
    QAbstractButton *add_ = nullptr;
    QWidget *chain_ = nullptr;
    QVBoxLayout *chainLayout_ = nullptr;
    QList<QWidget *> entries_;
    TextButton *measure_ = nullptr;
    QWidget *reportBox_ = nullptr;
    QVBoxLayout *reportLayout_ = nullptr;
};

}  // namespace quorl
