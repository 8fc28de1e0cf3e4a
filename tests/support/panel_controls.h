#pragma once

// Driving the panels' controls as a person does, for tests that put them against changes from
// outside: a value typed into a field (the keyboard in it, its text selected, keys typed, then
// Return, Tab, the focus taken elsewhere or Escape), a scrub of a field's caption or a slider's
// drag through the window pointer, a colour editor's rows and text, the text box of a type layer,
// and the renames of the layers panel and the artboards section.

#include "window_pointer.h"

#include "panels/inspector/color_editor.h"
#include "panels/layers/artboards_section.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layer_list_view.h"
#include "panels/layers/layer_row_delegate.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/timeline_view.h"
#include "panels/timeline/track_lane.h"
#include "widgets/caption.h"
#include "widgets/popover.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_slider.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

namespace quorl::test::controls {

// The numeric field shown under `root` whose caption reads `label`; null when none is shown.
inline SwissField *field(QWidget *root, const QString &label)
{
    for (SwissField *f : root->findChildren<SwissField *>())
        if (f->caption()->text() == label && f->isVisibleTo(root))
            return f;
    return nullptr;
}

// The slider row shown under `root` whose caption reads `label`.
inline SliderRow *sliderRow(QWidget *root, const QString &label)
{
    for (SliderRow *r : root->findChildren<SliderRow *>())
        for (Caption *c : r->findChildren<Caption *>())
            if (c->text() == label && r->isVisibleTo(root))
                return r;
    return nullptr;
}

// The first widget of type W shown under `root`.
template <class W>
W *shown(QWidget *root)
{
    for (W *w : root->findChildren<W *>())
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

// ---- typing ----------------------------------------------------------------------------------

// The keyboard goes to `edit` (a line edit or a text box), all its text selected, and `text` is
// typed over it. The window must be active for the focus to stick.
inline void beginTyping(QWidget *edit, const QString &text)
{
    edit->setFocus(Qt::MouseFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->selectAll();
    else if (auto *box = qobject_cast<QPlainTextEdit *>(edit))
        box->selectAll();
    QTest::keyClicks(edit, text);
}

inline void typeMore(QWidget *edit, const QString &text) { QTest::keyClicks(edit, text); }

// How a typed value is ended.
enum class Commit { returnKey, tab, elsewhere, escape };

inline const char *commitName(Commit c)
{
    switch (c) {
    case Commit::returnKey: return "Return";
    case Commit::tab: return "Tab";
    case Commit::elsewhere: return "a click elsewhere";
    case Commit::escape: return "Escape";
    }
    return "";
}

// Ends what was typed into `edit`, as the key or the click would; `edit` may be gone by then (the
// field closed), and then nothing is sent.
inline void end(QWidget *edit, Commit how)
{
    if (!edit)
        return;
    switch (how) {
    case Commit::returnKey: QTest::keyClick(edit, Qt::Key_Return); break;
    case Commit::tab: QTest::keyClick(edit, Qt::Key_Tab); break;
    case Commit::escape: QTest::keyClick(edit, Qt::Key_Escape); break;
    case Commit::elsewhere:
        // The canvas or another panel takes the keyboard.
        if (edit->hasFocus())
            edit->clearFocus();
        break;
    }
}

// ---- pointer gestures ------------------------------------------------------------------------

// A scrub of the field's caption: pressed at its middle, `steps` movements of `stride` px to the
// right (left when negative), `during(step)` after each, then the release.
inline void scrub(WindowPointer &pointer, SwissField *f, int steps, int stride, const std::function<void(int)> &during = {})
{
    const QPoint at = pointer.at(f->caption());
    pointer.press(at);
    for (int i = 1; i <= steps; ++i) {
        pointer.moveTo(at + QPoint(stride * i, 0));
        QApplication::processEvents();
        if (during)
            during(i);
    }
    pointer.release();
    QApplication::processEvents();
}

// A slider pressed at `from` (0 to 1 of its width) and dragged to `to` in `steps` movements.
inline void dragSlider(WindowPointer &pointer, SwissSlider *slider, double from, double to, int steps,
                       const std::function<void(int)> &during = {})
{
    const auto x = [slider](double f) { return QPointF(4.5 + f * (slider->width() - 9), slider->height() / 2.0); };
    pointer.press(pointer.at(slider, x(from)));
    for (int i = 1; i <= steps; ++i) {
        pointer.moveTo(pointer.at(slider, x(from + (to - from) * i / steps)));
        QApplication::processEvents();
        if (during)
            during(i);
    }
    pointer.release();
    QApplication::processEvents();
}

// A press on a widget at `at`, its own coordinates, then movements to `at` plus each offset, and
// the release at the last: events sent straight to it, `during(step)` after each movement.
inline void dragOn(QWidget *w, QPointF at, const QList<QPointF> &offsets, const std::function<void(int)> &during = {})
{
    const auto send = [w](QEvent::Type type, QPointF p) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, at);
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        send(QEvent::MouseMove, at + offsets[i]);
        QApplication::processEvents();
        if (during)
            during(int(i) + 1);
    }
    send(QEvent::MouseButtonRelease, at + (offsets.isEmpty() ? QPointF() : offsets.constLast()));
    QApplication::processEvents();
}

// ---- the timeline ----------------------------------------------------------------------------

// A drag along a timeline row (`key` as TimelineView::lane names it: a layer's id, "<id>/<track>"
// for a parameter row) from the time `from` by `seconds`, in `steps` movements: on a key mark it
// retimes the key, on a clip's bar it moves the clip, at a bar's end it trims it, on an artboard's
// span or the soundtrack's clip it moves them. The lane is found again at each step (the rows
// follow the document).
inline void dragAlongRow(TimelineView *view, const QString &key, double from, double seconds, int steps,
                         const std::function<void(int)> &during = {})
{
    TrackLane *lane = view->lane(key);
    if (!lane)
        return;
    const double x = lane->xOf(from), y = TrackLane::height / 2;
    const double perSecond = lane->xOf(from + 1) - x;
    QList<QPointF> offsets;
    for (int i = 1; i <= steps; ++i)
        offsets.append(QPointF(seconds * perSecond * i / steps, 0));
    dragOn(lane, QPointF(x, y), offsets, [&](int step) {
        view->flush();
        if (during)
            during(step);
    });
    view->flush();
}

// The number fields of a parameter row (one per number: x and y of a position).
inline QList<ScrubNumber *> rowNumbers(TimelineView *view, const QUuid &layer, const QString &track)
{
    auto *row = dynamic_cast<ParamLane *>(view->lane(layer.toString(QUuid::WithoutBraces) + QLatin1Char('/') + track));
    return row ? row->fields() : QList<ScrubNumber *>();
}

// A double click on a row's number turns it into a text field for typing.
inline QLineEdit *typeIntoRowNumber(ScrubNumber *number)
{
    QTest::mouseDClick(number, Qt::LeftButton, {}, QPoint(number->width() - 4, number->height() / 2));
    QApplication::processEvents();
    return number->editor();
}

// ---- colours ---------------------------------------------------------------------------------

// The colour editor a swatch opens on a click.
inline ColorEditor *openColorEditor(Swatch *swatch)
{
    QTest::mouseClick(swatch, Qt::LeftButton, {}, swatch->rect().center());
    QApplication::processEvents();
    Popover *pop = swatch->popover();
    return pop ? qobject_cast<ColorEditor *>(pop->content()) : nullptr;
}

// The line edit of a colour editor's text ("#RRGGBB"), and of a channel row's number.
inline QLineEdit *colorText(ColorEditor *editor) { return editor->textField()->editor(); }
inline QLineEdit *channelText(ColorEditor *editor, int row) { return editor->rows().value(row)->editor(); }

// ---- renames ---------------------------------------------------------------------------------

// A double click on the name of `layer`'s row of the layers panel's list: the rename field opens.
inline QLineEdit *renameLayerRow(LayerListView *list, const QUuid &layer)
{
    const QModelIndex index = list->rows()->index(list->rows()->rowOf(layer));
    const QPoint at = list->delegate()->geometry(list->visualRect(index), index).name.center().toPoint();
    QWidget *w = list->viewport();
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, {});
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    return qobject_cast<QLineEdit *>(list->renameField());
}

// A double click on the artboard's row of the artboards section: the rename field opens.
inline QLineEdit *renameArtboardRow(ArtboardsSection *section, const QUuid &artboard)
{
    for (ArtboardRow *row : section->rows())
        if (row->id() == artboard) {
            QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
            QApplication::processEvents();
            return row->renameField();
        }
    return nullptr;
}

}  // namespace quorl::test::controls
