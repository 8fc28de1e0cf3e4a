// Align, Pathfinder and Arrange: the sections that act on the selection as a whole.

#include "panels/inspector/inspector_section.h"
#include "panels/inspector/pathfinder_button.h"
#include "panels/inspector/section_parts.h"
#include "widgets/buttons.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QHBoxLayout>

namespace quorl {

namespace {

// The toggle edits toArtboard_ through a binding and the six edge buttons read it at the click, so
// a change of the toggle needs no rewiring of the buttons.
class AlignSection : public InspectorSection {
public:
    AlignSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Align"), parent)
    {
        toggle_ = new SwissToggle(QStringLiteral("To artboard"), bindingTo(toArtboard_));
        setTrailing(toggle_);

        struct Item {
            const char *symbol;
            const char *help;
            EditorModel::AlignEdge edge;
        };
        // The order here is the order on screen. The first three entries align along the
        // horizontal and the last three along the vertical, and the loop below puts its gap at
        // index 3, so a new entry has to keep that split and raise both counts of 6.
        static const Item items[6] = {
            {"align.horizontal.left", "Align left", EditorModel::AlignEdge::left},
            {"align.horizontal.center", "Align centers horizontally", EditorModel::AlignEdge::center},
            {"align.horizontal.right", "Align right", EditorModel::AlignEdge::right},
            {"align.vertical.top", "Align top", EditorModel::AlignEdge::top},
            {"align.vertical.center", "Align centers vertically", EditorModel::AlignEdge::middle},
            {"align.vertical.bottom", "Align bottom", EditorModel::AlignEdge::bottom},
        };
        auto *line = new QWidget(this);
        auto *box = new QHBoxLayout(line);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        // The handlers capture a pointer, since capturing the reference by value would mean
        // copying the model.
        EditorModel *m = &model;
        for (int i = 0; i < 6; ++i) {
            if (i == 3)
                box->addSpacing(8);
            auto *b = new IconButton(QString::fromLatin1(items[i].symbol), QString::fromLatin1(items[i].help), 13, line);
            const EditorModel::AlignEdge edge = items[i].edge;
            // The edge is fixed for each button when it is made, while toArtboard_ is read through
            // this when the click comes.
            connect(b, &QAbstractButton::clicked, this, [this, m, edge] { m->align(edge, toArtboard_); });
            buttons_.append(b);
            box->addWidget(b);
        }
        box->addStretch(1);
        addWidget(line);

        auto *h = new TextButton(QStringLiteral("Distribute \u2194"), Swiss::ink);
        auto *v = new TextButton(QStringLiteral("Distribute \u2195"), Swiss::ink);
        // True goes with the ↔ label and false with the ↕ one.
        connect(h, &QAbstractButton::clicked, this, [m] { m->distribute(true); });
        connect(v, &QAbstractButton::clicked, this, [m] { m->distribute(false); });
        // The two buttons are made without a parent; adding them to the stack's layout gives them
        // one.
        distribute_ = parts::hstack(14, {h, v});
        addWidget(distribute_);
        keep(toggle_);
    }

    // Follows the order of items: left, center, right, top, middle, bottom.
    QList<IconButton *> buttons_;

    void forget() override
    {
        // The value is reset before the refresh, because the toggle reads it through its binding.
        toArtboard_ = false;
        toggle_->refresh();
    }

protected:
    // With one layer neither row shows, with two the toggle appears, and from three on the
    // distribute commands join it, as spacing needs a layer between two others.
    void updateRows() override
    {
        const qsizetype n = model_.topLevelSelection().size();
        toggle_->setVisible(n >= 2);
        distribute_->setVisible(n >= 3);
    }

private:
    bool toArtboard_ = false;
    SwissToggle *toggle_;
    QWidget *distribute_;
};

// A button is made for each operation that enumCases lists. An operation added to the enum turns
// up here by itself, but it also needs a branch in paintPathfinderIcon, whose switch has no
// default and would draw nothing for it.
class PathfinderSection : public InspectorSection {
public:
    PathfinderSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Pathfinder"), parent)
    {
        auto *line = new QWidget(this);
        auto *box = new QHBoxLayout(line);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        EditorModel *m = &model;
        for (PathfinderOp op : enumCases<PathfinderOp>()) {
            auto *b = new PathfinderButton(op, line);
            // A combination that leaves nothing is refused with a message, as from the menu.
            connect(b, &QAbstractButton::clicked, this, [m, op] { runShowingFailure(*m, [m, op] { m->pathfinder(op); }); });
            box->addWidget(b, 0, Qt::AlignVCenter);
        }
        box->addStretch(1);
        addWidget(line);
    }
};

// Keeps no state of its own: both commands leave it to the model to work on whatever is selected
// at the click.
class ArrangeSection : public InspectorSection {
public:
    ArrangeSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Arrange"), parent)
    {
        EditorModel *m = &model;
        auto *group = new TextButton(QStringLiteral("Group"), Swiss::ink);
        auto *outline = new TextButton(QStringLiteral("Create Outlines"), Swiss::ink);
        connect(group, &QAbstractButton::clicked, this, [m] { m->groupSelection(); });
        connect(outline, &QAbstractButton::clicked, this, [m] { m->outlineSelection(); });
        addWidget(parts::hstack(14, {group, outline}));
    }
};

}  // namespace

// The section classes are local to this file, so these functions are how other code creates them,
// and callers see just the base type.
InspectorSection *makeAlignSection(EditorModel &model, QWidget *parent) { return new AlignSection(model, parent); }
InspectorSection *makePathfinderSection(EditorModel &model, QWidget *parent) { return new PathfinderSection(model, parent); }
InspectorSection *makeArrangeSection(EditorModel &model, QWidget *parent) { return new ArrangeSection(model, parent); }

}  // namespace quorl
