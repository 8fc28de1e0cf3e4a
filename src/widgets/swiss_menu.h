#pragma once

// The pop-up menu of the panels: a borderless face reading "Title  ⌄" that opens a list of
// the options, the current one checked. It is sized to its face and never truncated.

#include "widgets/binding.h"

#include <QAbstractButton>
#include <QList>
#include <QStringList>

#include <functional>

class QMenu;

namespace quorl {

class SwissMenu : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwissMenu(QWidget *parent = nullptr);

    // Typed form: options in menu order (distinct values), the bound selection and the text of
    // each option. Choosing an item writes its option; the face shows title(selection) even
    // when the selection is not among the options (and then no item is checked).
    template <class T>
    void setOptions(QList<T> options, Binding<T> selection, std::function<QString(const T &)> title)
    {
        reader_ = [options, selection, title](QStringList &titles, int &current, QString &face) {
            titles.clear();
            const T now = selection.get();
            current = -1;
            for (qsizetype i = 0; i < options.size(); ++i) {
                titles.append(title(options[i]));
                if (current < 0 && options[i] == now)
                    current = int(i);
            }
            face = title(now);
        };
        writer_ = [options, selection](int index) { selection.set(options[index]); };
        refresh();
    }

    // Plain form: titles in order and the index of the current one (-1: none of them, the face
    // then reads `face`). Choosing emits `chosen`.
    void setItems(const QStringList &titles, int current, const QString &face = QString());

    void refresh();
    QStringList titles() const { return titles_; }
    int currentIndex() const { return current_; }
    QString faceText() const { return face_; }

    // The menu as it opens: one action per option, the current one carrying the check mark.
    QMenu *buildMenu(QWidget *parent);
    // Chooses option `index` as a click on its item would.
    void choose(int index);

    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void openMenu();
    // `writer` as the menu had it when it opened.
    void choose(int index, const std::function<void(int)> &writer);

    std::function<void(QStringList &, int &, QString &)> reader_;
    std::function<void(int)> writer_;
    QStringList titles_;
    int current_ = -1;
    QString face_;
};

}  // namespace quorl
