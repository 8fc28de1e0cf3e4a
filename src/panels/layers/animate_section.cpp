/*
 * Shows and edits how the selected layers enter, leave and are timed. The constructor builds the
 * rows once; after that, model signals reach schedule, which leads to refresh, and refresh
 * rebinds, updates and hides rows to suit the selection. The transition rows read the first
 * top-level layer but write to several. Since the selection can change under an open menu or a
 * running scrub, both work on remembered ids: a menu on those it was bound with, a length on those
 * selected when its gesture began.
 */
#include "panels/layers/animate_section.h"
#include "widgets/schedule_once.h"

#include "editor/editor_model.h"
#include "editor/tool.h"
#include "widgets/buttons.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"

#include <QHBoxLayout>
#include <QKeySequence>

namespace quorl {

namespace {

using Kind = std::optional<TransitionKind>;

// The transition the row shows: the first top-level selected layer's.
std::optional<Transition> shownTransition(const EditorModel &model, bool entering)
{
    const QList<Layer> top = model.topLevelSelection();
    // The first layer is read below, so an empty selection has to leave here.
    if (top.isEmpty())
        return std::nullopt;
    return entering ? top.first()->transitionIn : top.first()->transitionOut;
}

// A transition's length scrubbed or typed: the transitions of the layers selected when it began,
// wherever those lie in the active artboard, whatever is selected meanwhile. Once none of them has
// that transition (an agent took it away), it has nothing to drive, as a length set without one.
using LengthDrive = PartDrive<QList<std::optional<Transition>>, double>;

// Gives the drive its ways to read the transitions of these layers, put them back, write a new
// length, and reject a value that is not finite. The ids are captured by value, so a later change
// of selection does not reach them.
std::shared_ptr<LengthDrive> lengthDrive(const QList<QUuid> &ids, bool entering)
{
    const auto side = [entering](const Layer &l) { return entering ? l->transitionIn : l->transitionOut; };
    return std::make_shared<LengthDrive>(
        DriveKind::transitionLength,
        [ids, side](const QuorlDocument &d) -> std::optional<QList<std::optional<Transition>>> {
            QList<std::optional<Transition>> out;
            bool any = false;
            for (const QUuid &id : ids) {
                const std::optional<Layer> l = d.layer(id);
                // A deleted layer still takes a slot, so that part[i] belongs to ids[i]. For ids
                // A, B, C with B gone the list is A's transition, an empty one, C's.
                out.append(l ? side(*l) : std::nullopt);
                any |= out.constLast().has_value();
            }
            // One remaining transition is enough to go on; the result is empty when none of the
            // layers has one, and also when ids is empty.
            return any ? std::optional(out) : std::nullopt;
        },
        [ids, entering](QuorlDocument &d, const QList<std::optional<Transition>> &part) {
            // Empty entries are written too, so a layer that had no transition gets none back.
            for (qsizetype i = 0; i < ids.size() && i < part.size(); ++i)
                d.update(ids[i], [&](Layer &l) { (entering ? l->transitionIn : l->transitionOut) = part[i]; });
        },
        [ids, entering](QuorlDocument &d, const double &v) {
            for (const QUuid &id : ids)
                d.update(id, [&](Layer &l) { EditorModel::fitTransitionDuration(l, entering, v); });
        },
        [](const double &v) { return std::isfinite(v); });
}

}  // namespace

AnimateSection::AnimateSection(EditorModel *model, int number, double stagger, QWidget *parent)
    : PanelSection(number, QStringLiteral("Animate"), parent), model_(model), stagger_(stagger)
{
    setObjectName(QStringLiteral("animate-section"));
    // The rows come first because they create the menus that bindTransitionMenus fills.
    addWidget(transitionRow(true));
    addWidget(transitionRow(false));
    // Binding to no layers gives the menus their options from the start. refresh would not do it
    // for an empty selection, as its list then equals chosenFor_ and it skips the rebinding.
    bindTransitionMenus({});

    timeRow_ = new QWidget(this);
    auto *times = new QHBoxLayout(timeRow_);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(16);
    // Both time fields start with an empty binding, and refresh gives them one when a single layer
    // is selected.
    start_ = new SwissField(QStringLiteral("Start"), Binding<double>(), QStringLiteral("s"), 0.02, std::nullopt, 2, 30, timeRow_);
    end_ = new SwissField(QStringLiteral("End"), Binding<double>(), QStringLiteral("s"), 0.02, std::nullopt, 2, 26, timeRow_);
    times->addWidget(start_, 0, Qt::AlignVCenter);
    times->addWidget(end_, 0, Qt::AlignVCenter);
    times->addStretch(1);
    addWidget(timeRow_);

    auto *staggerLine = new QHBoxLayout;
    staggerLine->setSpacing(Swiss::rowSpacing);
    // The step lives here only: editing it changes nothing until Apply.
    staggerField_ = new SwissField(QString(), bindingTo(stagger_), QStringLiteral("s"), 0.01, ValueRange{0, 5}, 2, 0);
    staggerField_->setFixedWidth(64);
    apply_ = new TextButton(QStringLiteral("Apply"), Swiss::ink);
    staggerLine->addWidget(staggerField_, 0, Qt::AlignVCenter);
    staggerLine->addWidget(apply_, 0, Qt::AlignVCenter);
    staggerRow_ = Swiss::row(QStringLiteral("Stagger"), staggerLine, this);
    addWidget(staggerRow_);

    auto *commands = new QWidget(this);
    auto *commandLine = new QHBoxLayout(commands);
    commandLine->setContentsMargins(0, 2, 0, 0);
    commandLine->setSpacing(14);
    key_ = new TextButton(QStringLiteral("Key Transform"), Swiss::ink, commands);
    key_->setToolTip(QStringLiteral("Record position, scale, rotation and opacity at the playhead   ")
                     + QKeySequence(QStringLiteral("Ctrl+K")).toString(QKeySequence::NativeText));
    clear_ = new TextButton(QStringLiteral("Clear"), Swiss::sub, commands);
    clear_->setToolTip(QStringLiteral("Remove keyframes and transitions from the selection"));
    commandLine->addWidget(key_, 0, Qt::AlignVCenter);
    commandLine->addWidget(clear_, 0, Qt::AlignVCenter);
    commandLine->addStretch(1);
    addWidget(commands);

    if (model_) {
        connect(apply_, &QAbstractButton::clicked, this, [this] {
            // A number still being typed has to reach stagger_ first, or the previous step would
            // be applied.
            staggerField_->commitTyped();
            if (model_)
                model_->staggerSelection(stagger_);
        });
        connect(key_, &QAbstractButton::clicked, model_, &EditorModel::keyTransformAtPlayhead);
        connect(clear_, &QAbstractButton::clicked, model_, &EditorModel::clearAnimation);
        // One edit can raise several of these signals, so they go to schedule rather than straight
        // to refresh.
        for (auto signal : {&EditorModel::documentChanged, &EditorModel::selectionChanged, &EditorModel::primaryIDChanged})
            connect(model_, signal, this, &AnimateSection::schedule);
    }
    // Called directly so that the rows fit the selection before any signal arrives.
    refresh();
}

// Builds the menu and length field of one side and stores them in the members for that side. The
// binding's functions share one list of held ids: empty between gestures, filled while one runs.
QWidget *AnimateSection::transitionRow(bool entering)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    auto *menu = new SwissMenu;
    menu->setObjectName(entering ? QStringLiteral("transition-in") : QStringLiteral("transition-out"));
    QPointer<EditorModel> m = model_;
    // The layers a scrub or typing began on, while it lasts: it shows and writes theirs.
    auto held = std::make_shared<QList<QUuid>>();
    // During a gesture the value comes from the first held layer, otherwise from the first
    // selected one. So if A is being scrubbed and B gets selected, the field goes on showing A's
    // length.
    Binding<double> length{[m, entering, held] {
                               std::optional<Transition> t;
                               if (m && !held->isEmpty()) {
                                   if (const std::optional<Layer> l = m->document().layer(held->first()))
                                       t = entering ? (*l)->transitionIn : (*l)->transitionOut;
                               } else if (m) {
                                   t = shownTransition(*m, entering);
                               }
                               // Zero stands for no transition or no model. It lies below the
                               // field's range, and refresh hides the field when there is no
                               // transition.
                               return t ? t->duration : 0.0;
                           },
                           [m, entering](const double &v) {
                               if (m)
                                   m->setTransitionDuration(entering, v);
                           }};
    if (m) {
        // The drive is made from the held ids, so with none held there is no drive to hand over.
        length = carried<LengthDrive>(*m, std::move(length), [held, entering]() -> std::shared_ptr<LengthDrive> {
            return held->isEmpty() ? nullptr : lengthDrive(*held, entering);
        }, [held, entering] {
            // As setTransitionDuration keys the same layers.
            QString key = QLatin1String(entering ? "trIn" : "trOut");
            // Entering with layers a and b gives "trIn-a-b", with their id texts in place of the
            // letters. The other side or another set of layers gets a different key.
            for (const QUuid &id : std::as_const(*held))
                key += QLatin1Char('-') + uuidText(id);
            return std::optional(key);
        });
        // The layers selected as it begins, however long it lasts.
        length.beginGesture = [m, held, begin = std::move(length.beginGesture)] {
            held->clear();
            if (m)
                for (const Layer &l : m->topLevelSelection())
                    held->append(l->id);
            // The wrapped begin runs after the ids are in place, since the drive and its key are
            // built from them.
            begin();
        };
        // The reverse order of beginGesture: the wrapped end may still need the held ids, so they
        // are cleared last. From then on the field follows the selection again.
        length.endGesture = [held, end = std::move(length.endGesture)] {
            end();
            held->clear();
        };
    }
    auto *duration = new SwissField(QString(), length, QStringLiteral("s"), 0.01, ValueRange{0.05, 30}, 2, 0);
    duration->setFixedWidth(52);
    line->addWidget(menu, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addSpacing(4);
    line->addWidget(duration, 0, Qt::AlignVCenter);
    (entering ? inMenu_ : outMenu_) = menu;
    (entering ? inDuration_ : outDuration_) = duration;
    return Swiss::row(entering ? QStringLiteral("In") : QStringLiteral("Out"), line, this);
}

// Gives both menus their options and a binding that reads the current selection but writes to the
// layers passed in. The ids are kept in chosenFor_ so that refresh can tell when a new binding is
// due.
void AnimateSection::bindTransitionMenus(const QList<QUuid> &layers)
{
    chosenFor_ = layers;
    // The empty kind comes first; it is the "None" entry and takes a transition away.
    QList<Kind> options{std::nullopt};
    for (TransitionKind k : enumCases<TransitionKind>())
        options << k;
    QPointer<EditorModel> m = model_;
    for (bool entering : {true, false}) {
        // A menu open while an agent selects other layers gives the choice to the layers it
        // was opened for, as setTransition would have given it to them then.
        const Binding<Kind> selection{[m, entering]() -> Kind {
                                          if (!m)
                                              return std::nullopt;
                                          const std::optional<Transition> t = shownTransition(*m, entering);
                                          return t ? Kind(t->kind) : std::nullopt;
                                      },
                                      [m, entering, layers](const Kind &k) {
                                          if (!m)
                                              return;
                                          QList<QUuid> live;
                                          for (const QUuid &id : layers)
                                              if (m->document().layer(id))
                                                  live << id;
                                          // With all the layers gone there is nothing to change,
                                          // so this leaves before a checkpoint is made.
                                          if (live.isEmpty())
                                              return;
                                          // One checkpoint and one mutation cover all the layers,
                                          // so a choice made for five of them is still a single
                                          // change.
                                          m->checkpoint();
                                          m->mutateDocument([&](QuorlDocument &d) {
                                              for (const QUuid &id : std::as_const(live))
                                                  d.update(id, [&](Layer &l) { EditorModel::fitTransition(l, entering, k); });
                                          });
                                      }};
        transitionMenu(entering)->setOptions<Kind>(
            options, selection, [entering](const Kind &k) { return k ? transitionName(*k, entering) : QStringLiteral("None"); });
    }
}

// Replaces the step shown in the field. As with typing there, the layers keep their timing until
// Apply.
void AnimateSection::setStagger(double step)
{
    stagger_ = step;
    staggerField_->refresh();
}

// pending_ is shared with refresh, which clears it, so signals that arrive before the refresh add
// no further ones.
void AnimateSection::schedule()
{
    scheduleOnce(this, pending_, [this] { refresh(); });
}

void AnimateSection::refresh()
{
    // Cleared before the early return, so that later signals can schedule again in any case.
    pending_ = false;
    if (!model_)
        return;
    QList<QUuid> top;
    for (const Layer &l : model_->topLevelSelection())
        top << l->id;
    // The comparison includes order: going from A, B to B, A binds anew, which matters because the
    // first layer is the one shown.
    if (chosenFor_ != top)
        bindTransitionMenus(top);
    for (bool entering : {true, false}) {
        // Needed even without a new binding, as the same layers may have been given another
        // transition.
        transitionMenu(entering)->refresh();
        const bool has = shownTransition(*model_, entering).has_value();
        // The first layer decides alone: if it has no transition on this side the length is
        // hidden, whatever the other layers have.
        TypedEntry::setShown(durationField(entering), has);
        if (has)
            durationField(entering)->refresh();
    }
    const std::optional<Layer> single = model_->selectedLayer();
    TypedEntry::setShown(timeRow_, single.has_value());
    if (single) {
        const QUuid id = (*single)->id;
        // timed_ is the layer the two fields are bound to. While it stays the same the bindings
        // are kept and just the values are read again.
        if (timed_ != id) {
            timed_ = id;
            start_->setBinding(model_->plainBinding(id, &LayerData::inTime, QStringLiteral("in")));
            end_->setBinding(model_->plainBinding(id, &LayerData::outTime, QStringLiteral("out")));
        } else {
            start_->refresh();
            end_->refresh();
        }
    } else {
        // Forgetting the layer makes the next single selection bind afresh, even if it is the same
        // one.
        timed_.reset();
    }
    // A stagger offsets layers against each other, so the row needs at least two.
    TypedEntry::setShown(staggerRow_, model_->topLevelSelection().size() >= 2);
}

}  // namespace quorl
