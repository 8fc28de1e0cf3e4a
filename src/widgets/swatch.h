#pragma once

// The colour swatch of the panels: a square showing a colour (over a checkerboard when it is
// translucent; a red diagonal on paper when there is none). A click opens the colour editor
// in a popover; a secondary click offers preset colours; the shared colour panel follows the
// swatch when it is open. The swatch writes through its binding and keeps no colour of its own.

#include "model/rgba.h"
#include "widgets/binding.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace quorl {

class Popover;

using OptionalColor = std::optional<RGBA>;

// The ink, not pure black; the editor's default fill and the swatches' "Black".
inline constexpr RGBA inkColor{20 / 255.0, 21 / 255.0, 19 / 255.0, 1};
inline constexpr RGBA quorlRed{229 / 255.0, 53 / 255.0, 43 / 255.0, 1};

// What a swatch hands the colour editor it shows in its popover.
struct ColorEditorRequest {
    Binding<OptionalColor> color;          // edits write straight into the swatch's colour
    bool allowsNone = false;
    RGBA draft;                            // the starting colour; opaque black when there is none
    std::function<void()> openSystemPicker;  // closes the popover and ties the panel to the swatch
};
// Builds the colour editor's widget; installed once by the panel that owns the editor.
using ColorEditorFactory = std::function<QWidget *(const ColorEditorRequest &)>;

struct SwatchPreset {
    QString title;
    OptionalColor color;
};

class Swatch : public QAbstractButton {
    Q_OBJECT
public:
    Swatch(Binding<OptionalColor> color, int size, bool allowsNone, QWidget *parent = nullptr);
    ~Swatch() override;

    void setBinding(Binding<OptionalColor> color);
    void refresh();
    OptionalColor color() const { return color_; }
    // Shows `color` without writing it anywhere.
    void setColor(const OptionalColor &color);
    bool allowsNone() const { return allowsNone_; }

    // Whether the colour editor's popover is showing.
    bool isEditing() const { return popover_ != nullptr; }
    Popover *popover() const;
    // Ties the shared colour panel to this swatch: it starts at the colour (opaque black when
    // there is none) and every colour it reports is written through the binding.
    void openSystemPicker();

    // The context menu's items in order: "None" (only when none is allowed), "Black", "White",
    // "Quorl Red".
    static QList<SwatchPreset> presets(bool allowsNone);
    QMenu *buildContextMenu(QWidget *parent);

    // Until one is installed, a click opens the colour panel instead of a popover.
    static void setColorEditorFactory(ColorEditorFactory factory);

    QSize sizeHint() const override { return {size_, size_}; }

Q_SIGNALS:
    void colorEdited(const quorl::OptionalColor &color);

protected:
    void paintEvent(QPaintEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void onClick();
    void write(const OptionalColor &color);

    Binding<OptionalColor> binding_;
    OptionalColor color_;
    int size_;
    bool allowsNone_;
    QPointer<QWidget> popover_;
    // How the open colour editor reaches this swatch. Cut as the swatch goes, before its popover
    // (a child) closes: a closing editor whose swatch is gone writes nothing.
    std::shared_ptr<Swatch *> self_ = std::make_shared<Swatch *>(this);
};

// The square of a colour as the swatch draws it, for the other colour controls.
void paintSwatch(QPainter &painter, const QRectF &square, const OptionalColor &color);

}  // namespace quorl
