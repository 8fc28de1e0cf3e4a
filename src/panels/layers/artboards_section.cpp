/*
 * Paints the artboard list row by row and turns clicks, menu choices and typed names into calls on
 * the editor. A document change schedules a refresh, which matches rows to artboards by id and
 * hands each row a copy of what it paints. The id being renamed is kept once, in the section; a
 * row opens or closes its text field by comparing that id with its own. Between refreshes a row's
 * stored position can be out of date, so the index is looked up again by id before the document is
 * changed.
 */
#include "panels/layers/artboards_section.h"
#include "widgets/schedule_once.h"

#include "editor/editor_model.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/icons.h"
#include "widgets/panel_section.h"
#include "widgets/menu_text.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace quorl {

namespace {

// In pixels. Number, swatch and name stand side by side, so the name starts at 16 + 26 + 9 + 8 =
// 59; nameBox and paintEvent must go on adding up the same parts.
constexpr int inset = 16;
constexpr int numberBox = 26;
constexpr double swatchWidth = 9;
constexpr double swatchHeight = 11;
constexpr double swatchGap = 8;

QFont nameFont(bool active) { return Swiss::font(12, active ? QFont::Medium : QFont::Normal); }
// One shared face, made on first use. The same face measures the span in nameBox and draws it in
// paintEvent, so the room kept free matches the text painted.
const Swiss::SizedText &spanFace()
{
    static const Swiss::SizedText text(10.5);
    return text;
}

// The plus of the header: a light glyph centred in an 18-px square that takes the whole click.
class PlusButton : public HoverButton {
public:
    explicit PlusButton(QWidget *parent) : HoverButton(parent) { setFixedSize(18, 18); }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Icons::paint(p, u"plus", QRectF(rect()), 11, Swiss::ink);
    }
};

}  // namespace

// ---- ArtboardRow ---------------------------------------------------------------------------

ArtboardRow::ArtboardRow(ArtboardsSection *section, QWidget *parent) : QWidget(parent), section_(section)
{
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QString ArtboardRow::seconds(double x)
{
    const double r = std::round(x);  // halves away from zero
    // 2.996 is within 0.005 of 3 and gives "3s", where two decimals would print "3.00s"; 2.99 is
    // 0.01 away and stays "2.99s".
    if (std::abs(x - r) < 0.005)
        return QString::asprintf("%.0fs", x);
    return QString::asprintf("%.2fs", x);
}

// Copies what the row paints, so painting needs no look into the document. syncField comes after
// the fields are set because it reads the id, the name and the active state. A rename field
// already open keeps what was typed: its text is filled in only when it is created.
void ArtboardRow::setArtboard(const Artboard &artboard, int index, bool active, int count)
{
    id_ = artboard.id;
    name_ = artboard.name;
    const RGBA &c = artboard.background;
    background_ = QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
    span_.reset();
    if (artboard.span)
        span_ = std::pair(artboard.span->start, artboard.span->end);
    index_ = index;
    active_ = active;
    count_ = count;
    // The object name counts from 1 and follows the position, not the artboard: a row that moves
    // gets another name.
    setObjectName(QStringLiteral("artboard-row-%1").arg(index + 1));
    setToolTip(span_ ? QStringLiteral("Click to edit, \u2191 \u2193 for the others \u00b7 plays in the motion at ") + spanText()
                     : QStringLiteral("Click to edit, \u2191 \u2193 for the others \u00b7 right-click to place it in the motion"));
    syncField();
    update();
}

QString ArtboardRow::numberText() const { return QString::asprintf("%02d", index_ + 1); }

QString ArtboardRow::spanText() const
{
    if (!span_)
        return QStringLiteral("\u2014");
    return seconds(span_->first) + QStringLiteral("\u2013") + seconds(span_->second);
}

// The room between the swatch and the right-aligned span, with 6 px kept free before the span. In
// a row 280 px wide with a span of 40 px the name gets 280 - 16 - 40 - 6 - 59 = 159 px; a row too
// narrow for that gets a width of 0, not a negative one.
QRectF ArtboardRow::nameBox() const
{
    const double left = inset + numberBox + swatchWidth + swatchGap;
    const double spanWidth = spanFace().advance(spanText());
    return QRectF(left, 0, std::max(0.0, width() - inset - spanWidth - 6 - left), height());
}

void ArtboardRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The active look wins over hovering, so the row in use does not change under the pointer.
    if (active_) {
        p.fillRect(rect(), Swiss::mist);
        p.fillRect(QRect(0, 0, 2, height()), Swiss::ink);
    } else if (hover_) {
        QColor half = Swiss::mist;
        half.setAlphaF(0.5f);
        p.fillRect(rect(), half);
    }
    p.setFont(Swiss::font(10));
    p.setPen(Swiss::quiet);
    p.drawText(QRectF(inset, 0, numberBox, height()), Qt::AlignLeft | Qt::AlignVCenter, numberText());

    // Rounded to a whole pixel: (26 - 11) / 2 = 7.5 becomes 8.
    const QRectF swatch(inset + numberBox, std::round((height() - swatchHeight) / 2), swatchWidth, swatchHeight);
    p.fillRect(swatch, background_);
    p.setPen(QPen(Swiss::rule2, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(swatch);

    const QRectF box = nameBox();
    // While the field is open it stands in for the name, which would otherwise show around its
    // edges.
    if (!field_) {
        const QFont font = nameFont(active_);
        p.setFont(font);
        p.setPen(Swiss::ink);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font).elidedText(name_, Qt::ElideRight, box.width()));
    }
    p.setPen(span_ ? Swiss::sub : Swiss::quiet);
    spanFace().draw(p, QRectF(0, 0, width() - inset, height()), Qt::AlignRight | Qt::AlignVCenter, spanText());
}

void ArtboardRow::enterEvent(QEnterEvent *)
{
    hover_ = true;
    update();
}

void ArtboardRow::leaveEvent(QEvent *)
{
    hover_ = false;
    update();
}

void ArtboardRow::mousePressEvent(QMouseEvent *e)
{
    EditorModel *model = section_->model();
    if (e->button() != Qt::LeftButton || !model)
        return;
    const std::optional<qsizetype> index = liveIndex();
    if (!index)
        return;
    model->select(std::optional<QUuid>(), false);
    model->selectArtboard(*index);
    // The keyboard goes to the canvas, whose arrows step through the artboards.
    if (QObject *canvas = model->canvasView())
        QMetaObject::invokeMethod(canvas, "focusCanvas");
}

// The first press of a double click has already gone through mousePressEvent and given the
// keyboard to the canvas. Opening the field here takes it back, through setRenaming and syncField.
void ArtboardRow::mouseDoubleClickEvent(QMouseEvent *e)
{
    EditorModel *model = section_->model();
    if (e->button() != Qt::LeftButton || !model)
        return;
    const std::optional<qsizetype> index = liveIndex();
    if (!index)
        return;
    model->selectArtboard(*index);
    section_->setRenaming(id_);
}

void ArtboardRow::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = buildMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes. As a child of the
    // row it also goes if the row is deleted first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void ArtboardRow::resizeEvent(QResizeEvent *)
{
    if (field_)
        field_->setGeometry(nameBox().adjusted(-2, 3, 0, -3).toAlignedRect());
}

// Makes the field match the section's rename state: open exactly when that id is this row's. It
// may be called at any time, since it does nothing when the two already agree.
void ArtboardRow::syncField()
{
    const bool editing = section_->renaming() == id_;
    if (editing && !field_) {
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("artboard-rename"));
        field_->setFrame(false);
        field_->setFont(nameFont(false));
        QPalette p = field_->palette();
        p.setColor(QPalette::Base, active_ ? Swiss::mist : Swiss::paper);
        p.setColor(QPalette::Text, Swiss::ink);
        field_->setPalette(p);
        field_->setText(name_);
        field_->setGeometry(nameBox().adjusted(-2, 3, 0, -3).toAlignedRect());
        // Return and the loss of focus both end the rename; the second finds it over.
        connect(field_, &QLineEdit::editingFinished, this, &ArtboardRow::commit);
        TypedEntry::begin(field_);
        field_->show();
        field_->setFocus(Qt::OtherFocusReason);
        update();
    } else if (!editing && field_) {
        QLineEdit *gone = field_;
        // Cleared before the field is hidden: hiding it can take its focus away, and commit then
        // returns at its first check.
        field_ = nullptr;
        TypedEntry::end(gone);
        // A closed field's late focus loss must not end the next rename.
        gone->disconnect(this);
        gone->hide();
        // Deleted later, because this can run inside the field's own editingFinished signal, by
        // way of commit and setRenaming.
        gone->deleteLater();
        update();
    }
}

void ArtboardRow::commit()
{
    if (!field_ || section_->renaming() != id_)
        return;
    // The text, the index and the dropped state are read before setRenaming, which closes the
    // field and leaves field_ null.
    const QString draft = field_->text();
    const std::optional<qsizetype> index = liveIndex();
    // What was typed for a document another has replaced since goes nowhere.
    const bool dropped = TypedEntry::dropped(field_);
    // The rename is over before the editor is told the new name, so a second editingFinished finds
    // nothing to commit. The draft is passed on as typed, even when it is empty or unchanged.
    section_->setRenaming(std::nullopt);
    if (EditorModel *model = section_->model(); model && index && !dropped)
        model->renameArtboard(*index, draft);
}

// Empty when the editor is gone or the artboard is no longer in the document; callers then do
// nothing.
std::optional<qsizetype> ArtboardRow::liveIndex() const
{
    const EditorModel *model = section_->model();
    return model ? model->document().artboardIndex(id_) : std::nullopt;
}

// Which entries appear and which are enabled follows the last refresh, while the index an entry
// acts on is found when it is chosen. The parent owns the menu.
QMenu *ArtboardRow::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<EditorModel> model = section_->model();
    const QUuid id = id_;
    // A choice finds its artboard by id when it is made: an agent may have added, moved or
    // deleted artboards while the menu was open. Once the artboard is gone it does nothing.
    const auto item = [&](const QString &title, bool enabled, std::function<void(EditorModel &, qsizetype)> run) {
        QAction *a = addMenuItem(menu, title);
        a->setEnabled(enabled);
        // Captures copies, because the locals of buildMenu are gone when a choice is made. With
        // the menu as context, the connection ends with it.
        connect(a, &QAction::triggered, menu, [model, id, run] {
            if (!model)
                return;
            if (const std::optional<qsizetype> index = model->document().artboardIndex(id))
                run(*model, *index);
        });
    };
    // Held weakly: Rename does nothing if the section is gone by then.
    QPointer<ArtboardsSection> section = section_;
    item(QStringLiteral("Rename"), true, [section, id](EditorModel &, qsizetype) {
        if (section)
            section->setRenaming(id);
    });
    item(QStringLiteral("Duplicate"), true, [](EditorModel &m, qsizetype i) { m.duplicateArtboard(i); });
    menu->addSeparator();
    if (!span_) {
        item(QStringLiteral("Place in Timeline at Playhead"), true, [](EditorModel &m, qsizetype i) { m.placeArtboardAtPlayhead(i); });
    } else {
        // The span as it is at the choice, which the agent may have changed or taken away.
        item(QStringLiteral("Move to Playhead"), true, [](EditorModel &m, qsizetype i) {
            if (const std::optional<TimeSpan> span = m.document().artboards[i].span) {
                // Keeps the length and moves the start: a span from 2 to 4.5 with the playhead at
                // 6 becomes 6 to 8.5.
                const double p = m.playhead();
                m.setArtboardSpan(i, TimeSpan{p, p + (span->end - span->start)});
            }
        });
        item(QStringLiteral("Remove from Timeline"), true, [](EditorModel &m, qsizetype i) {
            if (m.document().artboards[i].span)
                m.setArtboardSpan(i, std::nullopt);
        });
    }
    menu->addSeparator();
    item(QStringLiteral("Move Up"), index_ > 0, [](EditorModel &m, qsizetype i) { m.moveArtboard(i, -1); });
    // The index counts from 0, so with three artboards the row at index 2 has nowhere further down
    // to go.
    item(QStringLiteral("Move Down"), index_ < count_ - 1, [](EditorModel &m, qsizetype i) { m.moveArtboard(i, 1); });
    menu->addSeparator();
    // Offered from two artboards up, so this menu cannot be used to delete the last one.
    item(QStringLiteral("Delete"), count_ >= 2, [](EditorModel &m, qsizetype i) { m.deleteArtboard(i); });
    return menu;
}

// ---- ArtboardsSection ----------------------------------------------------------------------

ArtboardsSection::ArtboardsSection(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("artboards-section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(inset, 14, inset, 6);
    header->setSpacing(6);
    auto *title = new Caption(QStringLiteral("Artboards"), Swiss::font(11, QFont::Medium), Swiss::ink, this);
    count_ = new Caption(QString(), Swiss::font(10), Swiss::quiet, this);
    sequence_ = new TextButton(QStringLiteral("Sequence"), Swiss::sub, this);
    sequence_->setToolTip(QStringLiteral("Lay all artboards end to end in the motion, sharing the timeline equally"));
    add_ = new PlusButton(this);
    add_->setToolTip(QStringLiteral("New artboard"));
    header->addWidget(title, 0, Qt::AlignBottom);
    header->addWidget(count_, 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addWidget(sequence_, 0, Qt::AlignVCenter);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The rows have a layout of their own, so refresh can take them out and add them again without
    // moving the header or the line below.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);
    column->addSpacing(8);
    column->addWidget(new Hairline(false, Swiss::rule, this));

    // Without an editor the buttons stay unconnected and the refresh below returns early, leaving
    // an empty list.
    if (model_) {
        connect(sequence_, &QAbstractButton::clicked, model_, &EditorModel::sequenceArtboards);
        connect(add_, &QAbstractButton::clicked, model_, [this] {
            if (model_)
                model_->addArtboard();
        });
        connect(model_, &EditorModel::documentChanged, this, &ArtboardsSection::schedule);
    }
    refresh();
}

void ArtboardsSection::schedule()
{
    scheduleOnce(this, pending_, [this] { refresh(); });
}

// The new id is stored before the rows are told, since each compares it with its own. They are all
// visited because one row may have to close its field and another to open one; an empty id just
// closes.
void ArtboardsSection::setRenaming(const std::optional<QUuid> &id)
{
    if (renaming_ == id)
        return;
    renaming_ = id;
    for (ArtboardRow *row : std::as_const(order_))
        row->syncField();
}

void ArtboardsSection::refresh()
{
    // Cleared first, so that a change signalled during the refresh can schedule another.
    pending_ = false;
    if (!model_)
        return;
    const QuorlDocument &doc = model_->document();
    const int count = int(doc.artboards.size());
    QList<ArtboardRow *> order;
    QHash<QUuid, ArtboardRow *> kept;
    for (int i = 0; i < count; ++i) {
        const Artboard &a = doc.artboards[i];
        // Taking reused rows out leaves in rows_ just those whose artboard is gone. With A, B, C
        // shown and C, A, D in the document, C and A are reused, D gets a new row and B is left
        // over.
        ArtboardRow *row = rows_.take(a.id);
        if (!row)
            row = new ArtboardRow(this, this);
        row->setArtboard(a, i, i == doc.activeIndex, count);
        kept.insert(a.id, row);
        order << row;
    }
    // Deleted later, not at once: order_ still points to these rows, and the loop below takes them
    // out of the layout.
    for (ArtboardRow *gone : std::as_const(rows_))
        gone->deleteLater();
    rows_ = std::move(kept);
    // The artboard being renamed went with its row: an undo that brings it back must not
    // open its field again by itself and take the keys.
    if (renaming_ && !rows_.contains(*renaming_))
        renaming_.reset();
    // Same rows in the same order leave the layout untouched. Otherwise they are all taken out and
    // added in the new order; removeWidget does not delete them.
    if (order != order_) {
        for (ArtboardRow *row : std::as_const(order_))
            rowsLayout_->removeWidget(row);
        for (ArtboardRow *row : std::as_const(order))
            rowsLayout_->addWidget(row);
        order_ = order;
    }
    count_->setText(QString::number(count));
    sequence_->setVisible(count >= 2);
}

EditorModel *ArtboardsSection::model() const { return model_.data(); }

QList<ArtboardRow *> ArtboardsSection::rows() const { return order_; }

QString ArtboardsSection::countText() const { return count_->text(); }

}  // namespace quorl
