#pragma once

// The window's sheet for a PDF import that takes longer than a moment: its progress and Cancel.
// The sheet writes nothing itself: Cancel, and Escape with it, asks EditorModel::cancelImport,
// which stops the import and places or opens nothing; the window closes the sheet once
// importProgress is gone.

#include <QDialog>

namespace quorl {

class Caption;
class EditorModel;
class TextButton;

namespace ImportText {

// "Importing 42%": the whole percentage, fraction dropped.
QString progress(double fraction);

}  // namespace ImportText

class ImportSheet : public QDialog {
    Q_OBJECT
public:
    // How long an import runs before the window shows the sheet; an import that ends sooner
    // shows nothing. Tests change it.
    static int delayMs;

    ImportSheet(EditorModel *model, QWidget *parent);

    QString progressText() const;
    TextButton *cancelButton() const { return cancel_; }

    // Escape, and any other way of dismissing the sheet while the import runs, cancels it: a
    // sheet gone would leave the import nothing to stop it.
    void reject() override;

private:
    void refresh();

    EditorModel *model_;
    Caption *label_;
    TextButton *cancel_;
};

}  // namespace quorl
