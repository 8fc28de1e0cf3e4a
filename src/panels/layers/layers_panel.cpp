/*
 * Assembles the layers panel from top to bottom and connects it to the editor. Button clicks go
 * straight to editor commands; the way back is by signals, where a changed selection sets which
 * buttons are enabled and a finished update of the rows renews the count. The list model is shared
 * by the list and the count's trigger, so it is created before either uses it.
 */
#include "panels/layers/layers_panel.h"

#include "editor/editor_model.h"
#include "panels/layers/add_object_menu.h"
#include "panels/layers/compositing_strip.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layer_list_view.h"
#include "panels/layers/layer_rows.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/panel_section.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QVBoxLayout>

namespace quorl {

namespace {

// The shortcut as the menu bar shows it, after the three spaces of every tool tip.
QString withKeys(const char *text, const char *keys)
{
    // The native form follows the platform, so "Ctrl+G" appears with the Command sign on macOS.
    // This is text for the tip and registers no shortcut.
    return QString::fromUtf8(text) + QStringLiteral("   ") + QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
}

}  // namespace

LayersPanel::LayersPanel(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("layers-panel"));
    // A plain child widget does not fill its own background, so without this the paper colour set
    // below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(32);
    auto *top = new QHBoxLayout(header);
    top->setContentsMargins(14, 0, 6, 0);
    // With no spacing the count stands right against the title; the space in front of its number
    // is what separates them.
    top->setSpacing(0);
    auto *title = new Caption(QStringLiteral("Layers"), Swiss::font(12, QFont::Medium), Swiss::ink, header);
    count_ = new Caption(QString(), Swiss::font(10), Swiss::quiet, header);
    count_->setObjectName(QStringLiteral("layer-count"));
    group_ = new IconButton(QStringLiteral("square.on.square.dashed"), withKeys("Group", "Ctrl+G"), 11, header);
    duplicate_ = new IconButton(QStringLiteral("plus.square.on.square"), withKeys("Duplicate", "Ctrl+D"), 11, header);
    delete_ = new IconButton(QStringLiteral("trash"), withKeys("Delete", "Backspace"), 11, header);
    addObject_ = new AddObjectMenu(model, header);
    newLayer_ = new IconButton(QStringLiteral("plus"), withKeys("New Layer", "Ctrl+L"), 12, header);
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addWidget(count_, 0, Qt::AlignVCenter);
    // The stretch takes the free width and pushes the buttons to the right edge; the 4 pixels
    // after it remain as a gap when the panel is too narrow for any stretch.
    top->addStretch(1);
    top->addSpacing(4);
    // The casts give the braced list a single element type, which cannot be deduced from two
    // different button classes.
    for (QWidget *w : {static_cast<QWidget *>(group_), static_cast<QWidget *>(duplicate_), static_cast<QWidget *>(delete_),
                       static_cast<QWidget *>(addObject_), static_cast<QWidget *>(newLayer_)})
        top->addWidget(w, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new Hairline(false, Swiss::rule, this));
    strip_ = new CompositingStrip(model, this);
    column->addWidget(strip_);
    column->addWidget(new Hairline(false, Swiss::ink, this));
    rows_ = new LayerListModel(model, this);
    list_ = new LayerListView(rows_, this);
    // The one item in the column with a stretch factor: the list takes the height that header,
    // strip and hairlines leave.
    column->addWidget(list_, 1);

    // Without an editor the panel is still built, but these buttons lead nowhere.
    if (model_) {
        connect(group_, &QAbstractButton::clicked, model_, &EditorModel::groupSelection);
        connect(duplicate_, &QAbstractButton::clicked, model_, &EditorModel::duplicateSelection);
        connect(delete_, &QAbstractButton::clicked, model_, &EditorModel::deleteSelection);
        // The lambda drops the checked flag that clicked carries. Capturing `this` holds because
        // the sender is a descendant of the panel and goes with it, and the editor as context ends
        // the connection when it is destroyed.
        connect(newLayer_, &QAbstractButton::clicked, model_, [this] {
            if (model_)
                model_->addContainerLayer();
        });
        connect(model_, &EditorModel::selectionChanged, this, &LayersPanel::refreshButtons);
    }
    // The count follows the rows' coalesced update, not every change of the document.
    connect(rows_, &LayerListModel::refreshed, this, &LayersPanel::refreshCount);
    // The signals report later changes, so the initial state has to be fetched once here.
    refreshCount();
    refreshButtons();
}

void LayersPanel::refreshCount()
{
    // If the editor is gone, the last count stays in place.
    if (model_)
        count_->setText(QLatin1Char(' ') + QString::number(layerCount(model_->document())));
}

void LayersPanel::refreshButtons()
{
    // A missing editor counts as an empty selection. The two buttons for adding are not touched
    // here, so they stay usable with nothing selected.
    const bool any = model_ && !model_->selection().isEmpty();
    for (IconButton *b : {group_, duplicate_, delete_})
        b->setEnabled(any);
}

void LayersPanel::refresh()
{
    rows_->refresh();  // the count follows
    strip_->refresh();
    refreshButtons();
}

QString LayersPanel::countText() const { return count_->text(); }

}  // namespace quorl
