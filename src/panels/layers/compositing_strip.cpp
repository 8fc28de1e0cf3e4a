/*
 * Shows one of two stacked pages: a still placeholder, or a blend menu and an opacity slider bound
 * to the selected layer. Editor signals schedule a refresh, which picks the page, makes new
 * bindings when the layer has changed and otherwise has the controls read their values again.
 * While the slider is held the refresh stays with the layer it was bound to, and the end of the
 * drag brings the strip back to the selection.
 */
#include "panels/layers/compositing_strip.h"
#include "widgets/schedule_once.h"

#include "editor/editor_model.h"
#include "editor/tool.h"
#include "panels/layers/layer_rows.h"
#include "widgets/caption.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QStackedLayout>

#include <cmath>

namespace quorl {

namespace {

// Shared by both pages, so that their texts keep the same margins when one replaces the other. The
// page owns the layout.
QHBoxLayout *stripLayout(QWidget *page)
{
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    return row;
}

// An opacity that is not a number shows as none at all; nothing is written for it.
Binding<double> shownOpacity(Binding<double> b)
{
    // The old getter is copied into the new one before it is replaced. Only reading changes: the
    // rest of the binding is returned as it came.
    b.get = [get = b.get] {
        const double v = get();
        return std::isfinite(v) ? v : 0.0;
    };
    return b;
}

}  // namespace

CompositingStrip::CompositingStrip(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("compositing-strip"));
    setFixedHeight(28);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    auto *placeholder = new QWidget(this);
    auto *quietRow = stripLayout(placeholder);
    placeholderMode_ = new Caption(QStringLiteral("Normal"), Swiss::font(11), Swiss::quiet, placeholder);
    placeholderPercent_ = new Caption(QStringLiteral("100%"), Swiss::font(11), Swiss::quiet, placeholder);
    quietRow->addWidget(placeholderMode_);
    quietRow->addStretch(1);
    quietRow->addWidget(placeholderPercent_);
    // Added first, so this is page 0 and the controls below are page 1; refresh selects them by
    // these numbers.
    pages_->addWidget(placeholder);

    auto *controls = new QWidget(this);
    auto *row = stripLayout(controls);
    auto *menuBox = new QWidget(controls);
    // A fixed width keeps the slider in place however long the title of the blend mode is.
    menuBox->setFixedWidth(92);
    auto *menuRow = new QHBoxLayout(menuBox);
    menuRow->setContentsMargins(0, 0, 0, 0);
    blend_ = new SwissMenu(menuBox);
    blend_->setObjectName(QStringLiteral("blend-menu"));
    menuRow->addWidget(blend_);
    menuRow->addStretch(1);
    // Starts with an empty binding; refresh gives it a real one before it shows the controls page.
    opacity_ = new SwissSlider(Binding<double>(), ValueRange{0, 1}, controls);
    opacity_->setObjectName(QStringLiteral("opacity-slider"));
    percent_ = new Caption(QString(), Swiss::font(11), Swiss::ink, controls);
    // Fixed and aligned to the trailing edge, so the slider keeps its width as the number gains or
    // loses digits.
    percent_->setBoxWidth(34);
    percent_->setAlignment(Qt::AlignTrailing);
    row->addWidget(menuBox);
    row->addWidget(opacity_, 1);
    row->addWidget(percent_);
    pages_->addWidget(controls);
    connect(opacity_, &SwissSlider::dragStarted, this, [this] { dragging_ = true; });
    connect(opacity_, &SwissSlider::dragFinished, this, [this] {
        // Cleared before the refresh, which would otherwise take the branch for a held slider and
        // stay with the old layer.
        dragging_ = false;
        refresh();
    });

    if (model_) {
        // The playhead counts too: the opacity is read at the current time and may be animated.
        for (auto signal : {&EditorModel::documentChanged, &EditorModel::selectionChanged, &EditorModel::primaryIDChanged,
                            &EditorModel::modeChanged, &EditorModel::playheadChanged})
            connect(model_, signal, this, &CompositingStrip::schedule);
    }
    refresh();
}

void CompositingStrip::schedule()
{
    scheduleOnce(this, pending_, [this] { refresh(); });
}

void CompositingStrip::refresh()
{
    pending_ = false;
    // The slider held goes on with the layer it was pressed for, whatever an agent selects
    // meanwhile: the strip follows the selection once it is let go.
    if (dragging_ && bound_) {
        // Only the percentage is brought up to date here. If the held layer has been deleted, the
        // last text stays until the slider is let go.
        if (const std::optional<Layer> held = model_ ? model_->document().layer(*bound_) : std::nullopt)
            percent_->setText(opacityPercent((*held)->opacity.value(model_->currentTime())));
        return;
    }
    const std::optional<Layer> layer = model_ ? model_->selectedLayer() : std::nullopt;
    if (!layer) {
        // Forgetting the layer also means that selecting the same one again makes new bindings.
        bound_.reset();
        pages_->setCurrentIndex(0);
        return;
    }
    const QUuid id = (*layer)->id;
    // An empty bound_ differs from every id, so the first layer after the placeholder takes this
    // branch as well.
    if (bound_ != id) {
        // Bindings are made for one layer: a new selection gets new ones.
        bound_ = id;
        static constexpr auto cases = enumCases<BlendMode>();
        const QList<BlendMode> modes(cases.begin(), cases.end());
        blend_->setOptions<BlendMode>(modes, model_->plainBinding(id, &LayerData::blendMode, QStringLiteral("blend")),
                                      [](const BlendMode &m) { return blendModeTitle(m); });
        opacity_->setBinding(shownOpacity(model_->binding(id, &LayerData::opacity, QStringLiteral("opacity"))));
    } else {
        // The same layer keeps its bindings; the controls just read again, for instance after the
        // playhead has moved.
        blend_->refresh();
        opacity_->refresh();
    }
    percent_->setText(opacityPercent((*layer)->opacity.value(model_->currentTime())));
    pages_->setCurrentIndex(1);
}

// Reads the label of the page being shown: the layer's percentage while one is bound, else the
// placeholder's.
QString CompositingStrip::percentText() const { return bound_ ? percent_->text() : placeholderPercent_->text(); }

QString CompositingStrip::placeholderText() const { return placeholderMode_->text() + QLatin1Char(' ') + placeholderPercent_->text(); }

}  // namespace quorl
