#pragma once

// The first section of the inspector: the document's artboards in order, each a row with its
// number, paper colour, name and place in the motion. A click makes an artboard active and
// hands the keyboard to the canvas (whose arrows step through the artboards); a double click
// or "Rename" edits its name in place; the context menu places it in the motion, moves,
// duplicates and deletes it. Rows are kept by artboard id and refreshed, never rebuilt.

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace quorl {

class Caption;
class EditorModel;
class HoverButton;
class TextButton;
struct Artboard;

class ArtboardsSection;

class ArtboardRow : public QWidget {
    Q_OBJECT
public:
    ArtboardRow(ArtboardsSection *section, QWidget *parent = nullptr);

    // A time in seconds as its short label: "3s" for whole seconds (within 0.005), else "2.50s".
    static QString seconds(double x);

    void setArtboard(const Artboard &artboard, int index, bool active, int count);
    QUuid id() const { return id_; }
    int index() const { return index_; }
    bool isActive() const { return active_; }
    bool isHovered() const { return hover_; }
    QString numberText() const;
    // "—" without a span, else "2s–4.50s".
    QString spanText() const;
    QLineEdit *renameField() const { return field_; }
    // Ends the rename of this row: only while it is the one being renamed.
    void commit();
    // The context menu as a right click builds it.
    QMenu *buildMenu(QWidget *parent);

    QSize sizeHint() const override { return {280, 26}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    friend class ArtboardsSection;
    void syncField();
    QRectF nameBox() const;
    // Where the artboard stands now, found by its id: `index_` is as of the last refresh.
    std::optional<qsizetype> liveIndex() const;

    ArtboardsSection *section_;
    QUuid id_;
    QString name_;
    QColor background_;
    std::optional<std::pair<double, double>> span_;
    int index_ = 0;
    bool active_ = false;
    int count_ = 1;
    bool hover_ = false;
    QLineEdit *field_ = nullptr;
};

class ArtboardsSection : public QWidget {
    Q_OBJECT
public:
    explicit ArtboardsSection(EditorModel *model, QWidget *parent = nullptr);

    void refresh();

    EditorModel *model() const;
    const std::optional<QUuid> &renaming() const { return renaming_; }
    void setRenaming(const std::optional<QUuid> &id);

    QList<ArtboardRow *> rows() const;
    QString countText() const;
    TextButton *sequenceButton() const { return sequence_; }
    HoverButton *addButton() const { return add_; }

private:
    void schedule();

    QPointer<EditorModel> model_;
    std::optional<QUuid> renaming_;
    bool pending_ = false;
    Caption *count_;
    TextButton *sequence_;
    HoverButton *add_;
    QVBoxLayout *rowsLayout_;
    QHash<QUuid, ArtboardRow *> rows_;
    QList<ArtboardRow *> order_;
};

}  // namespace quorl
