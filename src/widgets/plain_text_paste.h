#pragma once

// Multi-line text editors (QTextEdit, QPlainTextEdit) that take plain text alone from the
// clipboard and from drops. Qt 6.4's own reader looks at the first of the offered formats
// without asking whether there is one, so pasting a clipboard that offers none (on X11, one no
// program owns) ends the program; here such a paste, and one of a picture, inserts nothing.

#include <QMimeData>

namespace quorl {

template <class Editor>
class PlainTextPaste : public Editor {
public:
    using Editor::Editor;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override { return source && source->hasText(); }
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source || !source->hasText())
            return;
        if (const QString text = source->text(); !text.isEmpty())
            this->insertPlainText(text);
    }
};

}  // namespace quorl
