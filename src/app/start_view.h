#pragma once

// The start screen of a new window: every way to begin — open a file, start from a video or
// image, the demo poster, an empty document of one of the ten formats, or a recent document.
// Each choice is an editor command that ends by leaving the start screen; a cancelled panel or
// a failed load leaves it as it was. The recent list is read each time the screen is shown.

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace quorl {

class EditorModel;

namespace StartIndex {

// The three texts of a format preset's row: name, "W × H" (whole numbers, fraction dropped),
// note.
QStringList presetCells(int index);
// The texts of a recent file's row: the name without its last extension, the name of the
// folder that holds it ("/" at the root), and an empty third.
QStringList recentCells(const QString &path);
// "01" for 1: two digits, zero-padded.
QString number(int n);

}  // namespace StartIndex

// The heading of one numbered index: its title, then the column titles over a 1-px ink rule.
class IndexHeader : public QWidget {
    Q_OBJECT
public:
    IndexHeader(const QString &title, const QStringList &columns, QWidget *parent = nullptr);
};

// One numbered entry of an index; the whole row takes clicks. While the pointer is over it the
// row turns mist, its content moves 8 px inward at both ends and an arrow shows, easing in and
// out over 0.12 s.
class IndexRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int animationMs = 120;

    IndexRow(int number, const QStringList &cells, QWidget *parent = nullptr);
    bool isHovered() const { return hover_; }
    // 0 without the pointer, 1 with it, in between while easing.
    double hoverAmount() const { return amount_; }
    QStringList cells() const { return cells_; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void animateTo(double target);
    int number_;
    QStringList cells_;
    bool hover_ = false;
    double amount_ = 0;
    QVariantAnimation *animation_;
};

class StartView : public QWidget {
    Q_OBJECT
public:
    explicit StartView(EditorModel *model, QWidget *parent = nullptr);

    // Reads the recent list again and rebuilds the indexes.
    void rebuild();
    QList<IndexRow *> presetRows() const { return presetRows_; }
    QList<IndexRow *> recentRows() const { return recentRows_; }
    QAbstractButton *button(const QString &title) const;
    // The label under the buttons: "v" and the program's major and minor version ("v0.2").
    static QString versionLabel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<EditorModel> model_;
    QWidget *index_;
    QVBoxLayout *indexLayout_;
    QList<IndexRow *> presetRows_;
    QList<IndexRow *> recentRows_;
    QList<QAbstractButton *> buttons_;
};

}  // namespace quorl
