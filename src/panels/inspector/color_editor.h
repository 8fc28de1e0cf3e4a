#pragma once

// The colour editor every swatch opens, and the artboard panel shows inline: RGB or HSB channel
// rows with alpha, the colour as text, a preview that opens the shared colour panel and a screen
// eyedropper. It edits an optional colour through its owner's binding and follows that colour
// when it changes elsewhere.

#include "panels/inspector/color_logic.h"
#include "widgets/binding.h"
#include "widgets/swatch.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace quorl {

class Caption;
class Hairline;
class SwissSlider;
class TextButton;
class IconButton;

// One channel: a letter, a slider over the range and the whole number with its unit. A slider's
// press and drag, and the number typed from its first key to Return or the loss of focus, are
// each one gesture.
class ColorChannelRow : public QWidget {
    Q_OBJECT
public:
    ColorChannelRow(const QString &label, double lower, double upper, const QString &unit,
                    std::function<void(double)> set, QWidget *parent = nullptr);
    ~ColorChannelRow() override;

    // The editor's value for this channel (not rounded).
    void setValue(double v);
    double value() const { return value_; }
    QLineEdit *editor() const { return edit_; }
    SwissSlider *slider() const { return slider_; }
    Caption *unitCaption() const { return unit_; }
    // Whether its gesture is a number being typed (else a slider's drag).
    bool typing() const { return typing_; }

Q_SIGNALS:
    void gestureBegan();
    void gestureEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showText();
    void commit();
    void endTyping();

    bool typing_ = false;
    double value_ = 0;
    color::ChannelText state_;
    std::function<void(double)> set_;
    SwissSlider *slider_;
    QLineEdit *edit_;
    Caption *unit_;
    Hairline *underline_;
};

// The colour as text: shows the hexadecimal form, reads the forms people type. Return, the loss of
// the focus and the field going away commit what was typed; Escape gives it up.
class ColorStringField : public QWidget {
    Q_OBJECT
public:
    ColorStringField(std::function<void(const RGBA &)> set, QWidget *parent = nullptr);
    ~ColorStringField() override;

    // The colour shown; replaces the text whenever it changes.
    void setColor(const RGBA &color);
    QLineEdit *editor() const { return edit_; }
    // Whether text was typed since the colour was last shown or committed.
    bool isEdited() const;
    void commit();

Q_SIGNALS:
    // From the first key to the commit or Escape: what is typed is meant for what was shown then.
    void typingBegan();
    void typingEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endTyping();
    bool typing_ = false;
    RGBA color_;
    bool hasColor_ = false;
    std::function<void(const RGBA &)> set_;
    QLineEdit *edit_;
    Hairline *underline_;
};

class ColorEditor : public QWidget {
    Q_OBJECT
public:
    ColorEditor(Binding<OptionalColor> color, bool allowsNone, bool embedded, std::function<void()> openSystemPicker,
                QWidget *parent = nullptr);
    ~ColorEditor() override;

    // Reads the bound colour again and follows it when it changed elsewhere.
    void refresh();

    const color::EditorState &state() const { return state_; }
    color::Mode mode() const { return mode_; }
    void setMode(color::Mode mode);
    // The rows in order: three channels of the mode, then alpha.
    QList<ColorChannelRow *> rows() const;
    ColorStringField *textField() const { return text_; }
    TextButton *noneButton() const { return none_; }
    QWidget *preview() const { return preview_; }
    IconButton *eyedropper() const { return dropper_; }

    // Installs the editor as the one every swatch opens.
    static void installForSwatches();

private:
    void apply(const RGBA &c);
    void showState();
    void showMode(color::Mode mode);  // setMode without storing the choice
    // The channels of a mode, made when it is first shown; whether they were made now.
    bool makeRows(color::Mode mode);
    void showChannels();  // the values of the channel rows made so far
    void followGestures(ColorChannelRow *row);
    // A row's slider drag or typed number, carried through the binding as one gesture; a number
    // typed is whole, however long its keys take.
    void beginGesture(bool number = false);
    void endGesture();

    Binding<OptionalColor> binding_;
    bool gesture_ = false;
    bool rowGesture_ = false;  // the gesture is a channel row's
    color::EditorState state_;
    color::Mode mode_;
    TextButton *modeButtons_[2];
    TextButton *none_ = nullptr;
    ColorChannelRow *rgb_[3] = {};
    ColorChannelRow *hsb_[3] = {};  // made when the mode is first chosen
    ColorChannelRow *alpha_;
    QWidget *preview_;
    ColorStringField *text_;
    IconButton *dropper_;
};

// The screen eyedropper: where the platform lets an application read the screen (X11; the
// offscreen platform, whose screen holds the application's own windows) a click anywhere picks
// that pixel's colour; elsewhere it says it is not available. `done` runs at most
// once, on the main thread, only when a colour was picked.
namespace ScreenColorSampler {
bool available();
void pick(QWidget *anchor, std::function<void(const RGBA &)> done);
}  // namespace ScreenColorSampler

// After a swatch's colour was read again, its open colour editor follows too.
void refreshSwatch(Swatch *swatch);

}  // namespace quorl
