#pragma once

// The 40-px bar across the top of every editor window: the product title, the document's name
// with its unsaved marker, the recording badge, the zoom menu, Place and the Export menu, with
// the workspace switch (Design, Motion) centred over it. On the start screen only the title and
// the badge remain. Dragging the bar's free area moves the window.

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>


namespace quorl {

class Caption;
class EditorModel;

// "50%" for a zoom of 0.5: the percentage rounded to a whole number, halves away from zero.
QString zoomLabel(double zoom);

// A borderless button whose label is a text in one colour and face; a menu, when it has one,
// opens under it.
class HeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    HeaderButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    void setFixedLabelWidth(int width) { labelWidth_ = width; updateGeometry(); }
    void setPopup(QMenu *menu) { popup_ = menu; }
    QMenu *popup() const { return popup_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPopup();
    QColor color_;
    int labelWidth_ = 0;
    QPointer<QMenu> popup_;
};

// One button of the workspace switch: its label, and a 1-px bar under it for the current one.
class WorkspaceButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceButton(const QString &text, QWidget *parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool current_ = false;
};

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 40;
    static constexpr int inset = 16;

    explicit HeaderBar(EditorModel *model, QWidget *parent = nullptr);

    // What the bar shows now, for tests.
    QString nameText() const;
    bool showsEditedMarker() const;
    QString zoomText() const;
    HeaderButton *zoomMenu() const { return zoom_; }
    HeaderButton *placeButton() const { return place_; }
    HeaderButton *exportMenu() const { return export_; }
    WorkspaceButton *workspaceButton(int index) const { return modes_[index]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeSwitch();
    void fitName();

    QPointer<EditorModel> model_;
    Caption *title_;
    Caption *separator_;
    Caption *name_;
    Caption *edited_;
    QWidget *documentGroup_;
    QWidget *editorGroup_;
    HeaderButton *zoom_;
    HeaderButton *place_;
    HeaderButton *export_;
    QWidget *switch_;
    WorkspaceButton *modes_[2];
};

}  // namespace quorl
