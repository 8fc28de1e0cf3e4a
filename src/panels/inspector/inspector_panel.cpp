#include "panels/inspector/inspector_panel.h"
#include "widgets/schedule_once.h"

#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_section.h"
#include "panels/layers/animate_section.h"
#include "panels/layers/artboards_section.h"
#include "panels/sound/sound_properties.h"
#include "widgets/caption.h"
#include "widgets/panel_section.h"
#include "widgets/swatch.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"
#include "widgets/popover.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorl {

InspectorHooks &InspectorHooks::shared()
{
    static InspectorHooks hooks;
    return hooks;
}

namespace {

// One of the four content views: a column of sections, numbered in the order shown.
class PropertiesView : public QWidget {
public:
    explicit PropertiesView(QWidget *parent) : QWidget(parent)
    {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
    }
    virtual void refresh() = 0;

    QStringList shownSections() const
    {
        QStringList out;
        for (int i = 0; i < column_->count(); ++i) {
            auto *section = qobject_cast<PanelSection *>(column_->itemAt(i)->widget());
            if (section && !section->isHidden())
                out.append(SectionHeader::numberText(section->header()->number()) + QLatin1Char(' ') + section->header()->title());
        }
        return out;
    }

protected:
    template <class W>
    W *add(W *w)
    {
        column_->addWidget(w);
        return w;
    }
    // Shows the sections of `shown` (others hidden, but for one holding a value being typed),
    // numbered from 1 in that order.
    void arrange(const QList<QWidget *> &all, const QList<QWidget *> &shown)
    {
        for (QWidget *w : all)
            if (w)
                TypedEntry::setShown(w, shown.contains(w));
        int n = 1;
        for (QWidget *w : shown) {
            if (auto *section = qobject_cast<PanelSection *>(w))
                section->header()->setNumber(n);
            ++n;
        }
    }
    void refreshAll(const QList<QWidget *> &shown)
    {
        for (QWidget *w : shown)
            if (auto *s = dynamic_cast<InspectorSection *>(w))
                s->refresh();
    }

    QVBoxLayout *column_;
};

// The Animate section's stagger step as the section first shows it for a layer.
constexpr double initialStagger = 0.15;

// Until the timeline and sound panels install theirs, a section with only its header keeps the
// numbering the finished window will have.
QWidget *animateSection(EditorModel &model, QWidget *parent)
{
    if (const auto &hook = InspectorHooks::shared().animateSection)
        if (QWidget *w = hook(model, parent))
            return w;
    return new AnimateSection(&model, 1, initialStagger, parent);
}

// Every section a layer may have, built once and pointed at whichever layer is selected: selecting
// another layer (as an agent's burst of new layers does, one after another) reads the values of
// the new one into the same controls.
class LayerView : public PropertiesView {
public:
    LayerView(EditorModel &model, const QUuid &id, QWidget *parent) : PropertiesView(parent), model_(model)
    {
        layer_.point(id);
        using S = inspector::LayerSection;
        sections_[S::animate] = add(animateSection(model, this));
        sections_[S::align] = add(makeAlignSection(model, this));
        sections_[S::transform] = add(makeTransformSection(model, layer_, this));
        sections_[S::fillStroke] = add(makeShapeAppearance(model, layer_, this));
        sections_[S::type] = add(makeTypography(model, layer_, this));
        sections_[S::layer] = add(makeLayerAppearance(model, layer_, this));
        sections_[S::polygon] = add(makePolygonSection(model, layer_, this));
        sections_[S::image] = add(makeImageSection(model, layer_, this));
        sections_[S::video] = add(makeVideoSection(model, layer_, this));
        sections_[S::effects] = add(makeEffectsSection(model, layer_, this));
        sections_[S::material] = add(makeMaterialSection(model, layer_, this));
        column_->addStretch(1);
    }

    const QUuid &layerId() const { return layer_.id(); }

    // Shows another layer in the same sections. What the person had open or set for the layer
    // before goes, as with sections built anew: the keyboard focus, a colour editor, an open
    // menu, the stagger step and the artboard toggle. A menu's choice would otherwise land on the
    // layer now shown, under the values of the one it was opened for.
    void point(const QUuid &id)
    {
        if (id == layer_.id())
            return;
        if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
            focus->clearFocus();
        for (Swatch *swatch : findChildren<Swatch *>())
            if (Popover *open = swatch->popover())
                open->close();
        for (QMenu *menu : findChildren<QMenu *>())
            menu->close();
        for (QWidget *w : sections_)
            if (auto *s = dynamic_cast<InspectorSection *>(w))
                s->forget();
        if (auto *animate = qobject_cast<AnimateSection *>(sections_.value(inspector::LayerSection::animate)))
            animate->setStagger(initialStagger);
        layer_.point(id);
    }

    void refresh() override
    {
        const std::optional<Layer> layer = model_.document().layer(layer_.id());
        if (!layer)
            return;
        QList<QWidget *> shown;
        for (inspector::LayerSection s : inspector::layerSections(*layer, model_.mode()))
            shown.append(sections_.value(s));
        arrange(sections_.values(), shown);
        refreshAll(shown);
    }

private:
    EditorModel &model_;
    LayerRef layer_ = LayerRef::shown();
    QMap<inspector::LayerSection, QWidget *> sections_;
};

class MultiView : public PropertiesView {
public:
    MultiView(EditorModel &model, QWidget *parent) : PropertiesView(parent), model_(model)
    {
        using S = inspector::MultiSection;
        sections_[S::animate] = add(animateSection(model, this));
        sections_[S::align] = add(makeAlignSection(model, this));
        sections_[S::transform] = add(makeTransformSection(model, std::nullopt, this));
        sections_[S::pathfinder] = add(makePathfinderSection(model, this));
        sections_[S::arrange] = add(makeArrangeSection(model, this));
        column_->addStretch(1);
    }

    void refresh() override
    {
        QList<QWidget *> shown;
        for (inspector::MultiSection s : inspector::multiSections(model_.topLevelSelection(), model_.mode()))
            shown.append(sections_.value(s));
        arrange(sections_.values(), shown);
        refreshAll(shown);
    }

private:
    EditorModel &model_;
    QMap<inspector::MultiSection, QWidget *> sections_;
};

class ArtboardView : public PropertiesView {
public:
    ArtboardView(EditorModel &model, QWidget *parent) : PropertiesView(parent)
    {
        for (InspectorSection *s : makeArtboardSections(model, this))
            sections_.append(add(s));
        column_->addStretch(1);
    }
    void refresh() override
    {
        arrange(sections_, sections_);
        refreshAll(sections_);
    }

private:
    QList<QWidget *> sections_;
};

class SoundView : public PropertiesView {
public:
    SoundView(EditorModel &model, QWidget *parent) : PropertiesView(parent)
    {
        QWidget *w = nullptr;
        if (const auto &hook = InspectorHooks::shared().soundProperties)
            w = hook(model, this);
        if (w) {
            add(w);
        } else {
            // The panel's sections stack in this column, numbered as they come.
            properties_ = new SoundProperties(model, this);
            for (PanelSection *section : properties_->sections())
                add(section);
        }
        column_->addStretch(1);
    }
    void refresh() override
    {
        if (properties_)
            properties_->refresh();
    }
    SoundProperties *properties() const { return properties_; }

private:
    SoundProperties *properties_ = nullptr;
};

}  // namespace

InspectorPanel::InspectorPanel(EditorModel &model, QWidget *parent) : QWidget(parent), model_(&model)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Swiss::paper);
    setPalette(pal);
    ColorEditor::installForSwatches();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QWidget(this);
    header->setFixedHeight(40);
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(16, 0, 16, 0);
    title_ = new Caption(QString(), Swiss::font(13, QFont::Medium), Swiss::ink, header);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail_ = new Caption(QString(), Swiss::font(11), Swiss::sub, header);
    headerLine->addWidget(title_, 1, Qt::AlignVCenter);
    headerLine->addWidget(detail_, 0, Qt::AlignVCenter);
    outer->addWidget(header);
    outer->addWidget(new Hairline(false, Swiss::rule, this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(true);
    inner->setPalette(pal);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    if (const auto &hook = InspectorHooks::shared().artboardsSection)
        artboards_ = hook(model, inner);
    if (!artboards_)
        artboards_ = new ArtboardsSection(&model, inner);
    if (artboards_)
        column_->addWidget(artboards_);
    scroll_->setWidget(inner);
    outer->addWidget(scroll_, 1);

    connect(&model, &EditorModel::selectionChanged, this, [this] {
        // Selecting a layer in any way ends the soundtrack's selection.
        if (model_ && !model_->selection().isEmpty() && model_->soundSelected())
            model_->setSoundSelected(false);
        scheduleRefresh();
    });
    for (auto signal : {&EditorModel::documentChanged, &EditorModel::primaryIDChanged, &EditorModel::modeChanged,
                        &EditorModel::soundSelectedChanged, &EditorModel::playheadChanged, &EditorModel::toolChanged,
                        &EditorModel::lockAspectChanged, &EditorModel::autoKeyChanged, &EditorModel::brushColorChanged,
                        &EditorModel::brushSizeChanged, &EditorModel::brushHardnessChanged, &EditorModel::brushOpacityChanged,
                        &EditorModel::bucketToleranceChanged})
        connect(&model, signal, this, &InspectorPanel::scheduleRefresh);
    // A value typed meanwhile is in: the view may follow the selection now.
    connect(&TypedEntry::notifier(), &TypedEntry::ended, this, &InspectorPanel::scheduleRefresh);
    qApp->installEventFilter(this);
    refresh();
}

bool InspectorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Also in a colour editor that a swatch of the content opened.
        if (content_ && watched->isWidgetType())
            for (const QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
                if (w == content_)
                    holding_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease && holding_) {
        holding_ = false;
        scheduleRefresh();
    }
    return false;
}

void InspectorPanel::scheduleRefresh()
{
    scheduleOnce(this, pending_, [this] { refresh(); });
}

void InspectorPanel::refreshNow() { refresh(); }

void InspectorPanel::refresh()
{
    pending_ = false;
    if (!model_)
        return;
    const inspector::Routing r = inspector::routeFor(*model_);
    if (!built_ || r.route != routing_.route || r.layerId != routing_.layerId) {
        // A control held under the pointer, or holding a value being typed, keeps its view, and
        // goes on with the layer it began on, until the release, the commit or Escape: the
        // selection moved (an agent's) under a scrub, a drag or typing.
        if (built_ && (holding_ || TypedEntry::within(content_))) {
            if (auto *view = dynamic_cast<PropertiesView *>(content_))
                view->refresh();
            return;
        }
        const bool sameRoute = built_ && r.route == routing_.route;
        routing_ = r;
        if (auto *layers = dynamic_cast<LayerView *>(content_); sameRoute && layers && r.layerId)
            layers->point(*r.layerId);
        else
            rebuild();
    }
    const inspector::HeaderText h = inspector::headerFor(*model_);
    title_->setText(h.title);
    detail_->setText(h.detail);
    if (!toolOptions_ && toolHasOptions(model_->tool())) {
        // Made once a tool that has options is chosen: the window opens without them.
        toolOptions_ = makeToolOptions(*model_, scroll_->widget());
        column_->insertWidget(artboards_ ? 1 : 0, toolOptions_);
    }
    if (toolOptions_)
        toolOptions_->refresh();
    if (auto *view = dynamic_cast<PropertiesView *>(content_))
        view->refresh();
}

void InspectorPanel::rebuild()
{
    built_ = true;
    ++builds_;
    if (content_) {
        content_->hide();
        content_->deleteLater();
        column_->removeWidget(content_);
    }
    QWidget *inner = scroll_->widget();
    switch (routing_.route) {
    case inspector::Route::sound: content_ = new SoundView(*model_, inner); break;
    case inspector::Route::layer: content_ = new LayerView(*model_, *routing_.layerId, inner); break;
    case inspector::Route::multi: content_ = new MultiView(*model_, inner); break;
    case inspector::Route::artboard: content_ = new ArtboardView(*model_, inner); break;
    }
    column_->addWidget(content_, 1);
    content_->show();
}

std::optional<QUuid> InspectorPanel::shownLayer() const
{
    if (auto *layers = dynamic_cast<LayerView *>(content_))
        return layers->layerId();
    return std::nullopt;
}

QString InspectorPanel::headerTitle() const { return title_->text(); }
QString InspectorPanel::headerDetail() const { return detail_->text(); }

QStringList InspectorPanel::shownSections() const
{
    QStringList out;
    if (toolOptions_ && !toolOptions_->isHidden())
        out.append(QStringLiteral("00 ") + toolOptions_->header()->title());
    if (auto *view = dynamic_cast<PropertiesView *>(content_))
        out.append(view->shownSections());
    return out;
}

}  // namespace quorl
