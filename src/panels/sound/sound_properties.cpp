/*
 * Builds three inspector sections once, then keeps them in step with the soundtrack. refresh()
 * rereads the document, updates the controls and has the chain's entries remade when the list of
 * operations differs from the one last shown. Plain values are written back through change(), and
 * edits of the chain run as coroutines through chainEdit(). A measurement renders and analyses a
 * snapshot of the soundtrack in the background, and its result is kept if the snapshot still
 * matches when it arrives. The builders must run before the first refresh(), which uses their
 * widgets. The lookups at the end read back what the widgets show.
 */
#include "panels/sound/sound_properties.h"

#include "panels/sound/sound_filter_menu.h"
#include "panels/sound/sound_panel_logic.h"
#include "panels/sound/sound_sheet_frame.h"
#include "panels/timeline/timeline_drives.h"
#include "sound/sound_measurement.h"
#include "sound/sound_renderer.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/icons.h"
#include "widgets/panel_section.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace quorl {

namespace {

// A borderless glyph button: the operation buttons (9-pt glyph in a 16-px square) and the add
// menu's plus. The whole square takes clicks; the help text is its tooltip.
class GlyphButton : public HoverButton {
public:
    // The help text serves three ends: tooltip, accessible name (there is no text to read out) and
    // the key by which opButton() finds the button. With no focus policy, a click leaves keyboard
    // focus where it was.
    GlyphButton(const QString &symbol, double size, const QColor &color, int box, const QString &help, QWidget *parent)
        : HoverButton(parent), symbol_(symbol), size_(size), color_(color), box_(box)
    {
        setToolTip(help);
        setAccessibleName(help);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(box, box);
    }
    QSize sizeHint() const override { return {box_, box_}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A disabled glyph turns pale and ignores the pointer, so the first entry's "Earlier" does
        // not light up as if it could be pressed.
        const QColor c = isEnabled() ? color_ : Swiss::rule2;
        Icons::paint(p, symbol_, QRectF(rect()), size_, isHovered() && isEnabled() ? Swiss::ink : c);
    }

private:
    QString symbol_;
    double size_;
    QColor color_;
    int box_;
};

// One line of text cut in the middle when too long, so a file name keeps its extension.
class MiddleElided : public QWidget {
public:
    MiddleElided(const QFont &font, const QColor &color, QWidget *parent) : QWidget(parent), color_(color)
    {
        setFont(font);
        // The Ignored policy keeps a long name from widening the panel: the layout disregards the
        // hint's width and the text is cut to whatever width it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QString text() const { return text_; }
    void setText(const QString &text)
    {
        // No updateGeometry() is needed on a change, since the height depends on the font alone
        // and the width hint is ignored.
        if (text == text_)
            return;
        text_ = text;
        update();
    }
    // Cut to the width at the time of the call, so the result changes with the layout and is not
    // meaningful before the widget has been laid out.
    QString shownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter, shownText());
    }

private:
    QString text_;
    QColor color_;
};

// The row comes back without a parent. The caller has to pass it to holder() or add it to another
// layout, which then owns it.
QHBoxLayout *rowLayout(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Setting the layout makes the new widget the parent of the widgets already in the row, so those
// created with another parent, or with none, belong to the holder from here on. With a null parent
// the caller has to place the holder somewhere that takes it over.
QWidget *holder(QLayout *layout, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setLayout(layout);
    return w;
}

}  // namespace

struct SoundPropertiesTasks {
    // Runs on a pool thread, so it works on the samples alone and must not touch the panel or the
    // model.
    static QJsonObject measure(const PCM &pcm) { return Analysis::report(pcm, -45, 0.5); }

    // A static function with its parameters by value: they are copied into the coroutine's frame
    // and outlive the suspensions, where a reference to the caller's local soundtrack would
    // dangle. The panel is held weakly because it can be destroyed while a render is awaited.
    static QCoro::Task<> analyze(QPointer<SoundProperties> panel, Soundtrack measured)
    {
        // Stays empty when rendering or measuring throws, and the old report is then left alone.
        std::optional<QJsonObject> result;
        // Every awaited value is named: GCC 12 destroys temporaries of a co_await expression twice.
        try {
            QFuture<PCM> rendering = AudioRenderer::shared().processedAsync(measured);
            const PCM pcm = co_await rendering;
            // The samples are copied into the call, and the analysis runs on the thread pool so
            // the interface is not blocked meanwhile.
            QFuture<QJsonObject> measuring = QtConcurrent::run(&SoundPropertiesTasks::measure, pcm);
            result = co_await measuring;
        } catch (const std::exception &) {
            // A measurement that cannot render ends quietly; what was shown stays.
        }
        // Checked after the last await and before the first use of the panel; from here to the end
        // nothing suspends, so one check is enough.
        if (!panel)
            co_return;
        // Rows of a sound that has changed since would be shown as if they were current.
        if (result && soundpanel::measurementStillCurrent(measured, panel->sound())) {
            panel->report_ = result;
            panel->showReport();
        }
        // Outside the condition, so the button gets its title back after a failed or outdated
        // measurement too.
        panel->setAnalyzing(false);
    }
};

// The order matters: refresh() dereferences widgets from the first two builders, and the signal
// handler needs the spinner made by the second. The model is kept in a QPointer, which is why the
// methods test it before use.
SoundProperties::SoundProperties(EditorModel &model, QWidget *parent) : QObject(parent), model_(&model), parent_(parent)
{
    buildSoundSection();
    buildEditsSection();
    buildAnalysisSection();
    connect(&model, &EditorModel::soundProcessingChanged, this, [this] {
        if (model_)
            spinner_->setVisible(model_->soundProcessing());
    });
    refresh();
}

// Gives a copy, so a caller can hold it while the document changes. It is empty both when there is
// no soundtrack and when the model is gone, and callers need not tell the two apart.
std::optional<Soundtrack> SoundProperties::sound() const
{
    if (!model_)
        return std::nullopt;
    return model_->document().soundtrack;
}

// The numeric controls pass a key naming their value, "start", "volume", "fi" or "fo"; the mute
// switch passes none. Without a model the edit is dropped.
void SoundProperties::change(const std::optional<QString> &key, std::function<void(Soundtrack &)> edit)
{
    if (model_)
        model_->updateSoundtrack(key, true, edit);
}

// The edits passed in capture ids and values, not widgets or the panel, because the entry that was
// clicked may be replaced by rebuildChain() before the coroutine ends. Keep it so when adding a
// command.
void SoundProperties::chainEdit(std::function<QCoro::Task<>(EditorModel &)> edit)
{
    if (!model_)
        return;
    const QPointer<EditorModel> model = model_;
    model_->runSoundEdit([model, edit]() -> QCoro::Task<> { return edit(*model); });
}

void SoundProperties::buildSoundSection()
{
    sound_ = new PanelSection(1, QStringLiteral("Sound"), parent_);
    auto *file = new MiddleElided(Swiss::font(12), Swiss::ink, sound_);
    file_ = file;
    sound_->addWidget(file);
    length_ = new Caption(QString(), Swiss::font(11), Swiss::sub, sound_);
    sound_->addWidget(length_);

    // Makes a getter for one numeric member, given as a pointer to member. It reads the soundtrack
    // when called, not when built, so a control's refresh() shows the present value; without a
    // soundtrack it gives 0.
    const auto value = [this](double Soundtrack::*member) {
        return [this, member] {
            const std::optional<Soundtrack> s = sound();
            return s ? (*s).*member : 0.0;
        };
    };
    // The matching setter. The member and key are captured by value, as the binding outlives this
    // function.
    const auto setter = [this](double Soundtrack::*member, QString key) {
        return [this, member, key](const double &v) { change(key, [member, v](Soundtrack &s) { s.*member = v; }); };
    };
    // A scrub, a drag or a typed value of one is a gesture on the soundtrack it began on.
    const auto soundBinding = [this, value, setter](double Soundtrack::*member, const QString &key) {
        Binding<double> plain{value(member), setter(member, key)};
        return model_ ? carriedSoundtrack(*model_, std::move(plain), member, key) : plain;
    };

    QHBoxLayout *startRow = rowLayout(16);
    // Start gets no range, where the two fades below get 0 to 60.
    auto *start = new SwissField(QStringLiteral("Start"), soundBinding(&Soundtrack::start, QStringLiteral("start")),
                                 QStringLiteral("s"), 0.02, std::nullopt, 2, 30, sound_);
    // refresh() and field() walk this list, so a field left out of it would neither follow the
    // document nor be found by its label.
    fields_.append(start);
    startRow->addWidget(start, 0, Qt::AlignVCenter);
    mute_ = new SwissToggle(QStringLiteral("Mute"),
                            Binding<bool>{[this] {
                                              const std::optional<Soundtrack> s = sound();
                                              return s && s->muted;
                                          },
                                          [this](const bool &on) { change(std::nullopt, [on](Soundtrack &s) { s.muted = on; }); }},
                            sound_);
    startRow->addWidget(mute_, 0, Qt::AlignVCenter);
    startRow->addStretch(1);
    sound_->addWidget(holder(startRow, sound_));

    // A slider row is no SwissField and so is not in fields_; refresh() updates it separately.
    volume_ = new SliderRow(QStringLiteral("Volume"), soundBinding(&Soundtrack::volume, QStringLiteral("volume")),
                            ValueRange{0, 1}, [](double v) { return soundpanel::volumeText(v); }, sound_);
    sound_->addWidget(volume_);

    QHBoxLayout *fadeRow = rowLayout(16);
    auto *fadeIn = new SwissField(QStringLiteral("Fade in"), soundBinding(&Soundtrack::fadeIn, QStringLiteral("fi")),
                                  QStringLiteral("s"), 0.02, ValueRange{0, 60}, 2, 44, sound_);
    auto *fadeOut = new SwissField(QStringLiteral("Out"), soundBinding(&Soundtrack::fadeOut, QStringLiteral("fo")),
                                   QStringLiteral("s"), 0.02, ValueRange{0, 60}, 2, 24, sound_);
    fields_ << fadeIn << fadeOut;
    fadeRow->addWidget(fadeIn, 0, Qt::AlignVCenter);
    fadeRow->addWidget(fadeOut, 0, Qt::AlignVCenter);
    fadeRow->addStretch(1);
    sound_->addWidget(holder(fadeRow, sound_));

    QHBoxLayout *commands = rowLayout(14);
    // The actions capture nothing and receive the model at the click, after it has been checked to
    // exist.
    const QList<std::pair<QString, std::function<void(EditorModel &)>>> actions{
        {QStringLiteral("Record\u2026"), [](EditorModel &m) { m.setShowRecorder(true); }},
        {QStringLiteral("Replace\u2026"), [](EditorModel &m) { m.loadSoundtrackWithPanel(); }},
        {QStringLiteral("Export\u2026"), [](EditorModel &m) { m.exportSoundWithPanel(); }},
    };
    // The action is copied into the connection, since the list is local and gone by the time of a
    // click.
    for (const auto &[title, action] : actions) {
        auto *b = new TextButton(title, Swiss::ink, sound_);
        connect(b, &QAbstractButton::clicked, this, [this, action] {
            if (model_)
                action(*model_);
        });
        buttons_.append(b);
        commands->addWidget(b, 0, Qt::AlignVCenter);
    }
    commands->addStretch(1);
    sound_->addWidget(holder(commands, sound_));
}

void SoundProperties::buildEditsSection()
{
    edits_ = new PanelSection(2, QStringLiteral("Edits & Filters"), parent_);
    QHBoxLayout *accessory = rowLayout(8);
    // Made without a parent; holder() adopts it below. It is hidden explicitly, so its timer does
    // not start until processing shows it.
    spinner_ = new SoundSheet::Spinner;
    spinner_->setVisible(false);
    accessory->addWidget(spinner_, 0, Qt::AlignVCenter);
    auto *add = new GlyphButton(QStringLiteral("plus"), 11, Swiss::ink, 16, QStringLiteral("Add an edit or filter"), nullptr);
    connect(add, &QAbstractButton::clicked, this, [this, add] {
        if (!model_)
            return;
        // A new menu is filled at each click and frees itself on closing. popup() returns at once,
        // so the menu must live on the heap. It opens at the button's lower left corner.
        auto *menu = new QMenu(add);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        SoundFilterMenu(*model_).fill(menu);
        menu->popup(add->mapToGlobal(QPoint(0, add->height())));
    });
    add_ = add;
    accessory->addWidget(add, 0, Qt::AlignVCenter);
    edits_->setTrailing(holder(accessory, nullptr));

    // The entries live in a container of their own, so rebuildChain() can clear and refill its
    // layout without touching the section's title row.
    chain_ = new QWidget(edits_);
    chainLayout_ = new QVBoxLayout(chain_);
    chainLayout_->setContentsMargins(0, 0, 0, 0);
    chainLayout_->setSpacing(8);
    edits_->addWidget(chain_);
}

void SoundProperties::buildAnalysisSection()
{
    analysis_ = new PanelSection(3, QStringLiteral("Analysis"), parent_);
    measure_ = new TextButton(QStringLiteral("Measure"), Swiss::sub);
    connect(measure_, &QAbstractButton::clicked, this, &SoundProperties::analyze);
    analysis_->setTrailing(measure_);
    reportBox_ = new QWidget(analysis_);
    reportLayout_ = new QVBoxLayout(reportBox_);
    reportLayout_->setContentsMargins(0, 0, 0, 0);
    reportLayout_->setSpacing(4);
    analysis_->addWidget(reportBox_);
    // No report exists yet, so this puts up the description. It needs the layout made just above.
    showReport();
}

// Safe to call repeatedly: the chain's widgets are remade just when the operations differ. Without
// a soundtrack it returns early and leaves the last content standing. Past that test the model is
// known to exist, as sound() got its value from it.
void SoundProperties::refresh()
{
    const std::optional<Soundtrack> s = sound();
    if (!s)
        return;
    // file_ is declared as a plain QWidget because its class is local to this file;
    // buildSoundSection() stores no other type there, which the cast relies on.
    static_cast<MiddleElided *>(file_)->setText(QFileInfo(s->path).fileName());
    file_->setToolTip(s->path);
    length_->setText(soundpanel::lengthLine(*s));
    for (SwissField *f : fields_)
        f->refresh();
    mute_->refresh();
    volume_->refresh();
    spinner_->setVisible(model_->soundProcessing());
    // A change of the chain or of the file, and only that, makes the shown report stale: a
    // measurement that ended before the file was replaced is no report of the new one.
    const bool first = !shownOps_;
    // The outer optional says whether a chain was ever shown, the inner one whether the soundtrack
    // has a list at all. With a single optional, a first soundtrack without operations would
    // compare equal to "nothing shown" and the empty-chain text would not be built. An absent list
    // and an empty one count as different here, though they look the same.
    const bool chainChanged = first || *shownOps_ != s->ops;
    const bool fileChanged = shownPath_ != s->path;
    shownPath_ = s->path;
    if (chainChanged) {
        shownOps_ = s->ops;
        rebuildChain(*s);
    }
    // On the first pass there is nothing earlier to compare with, so the report is left alone.
    // Later, a new volume or fade keeps it, while a new path or chain clears it and brings the
    // description back.
    if (!first && (chainChanged || fileChanged) && report_) {
        report_.reset();
        showReport();
    }
}

// Replaces the entries with one per operation and a closing "Remove All" row, or with a single
// caption when the chain is empty. entries_ holds these widgets in display order and is what the
// lookups search.
void SoundProperties::rebuildChain(const Soundtrack &sound)
{
    // Deleted later: the click that changed the chain may still be running inside an entry.
    for (QWidget *w : entries_) {
        // Taken out of the layout and hidden at once, because deletion waits for the event loop
        // and old and new entries would otherwise show together until then.
        chainLayout_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    entries_.clear();
    const QList<AudioOp> ops = sound.ops.value_or(QList<AudioOp>());
    if (ops.isEmpty()) {
        auto *none = new Caption(QStringLiteral("None \u2014 the original recording plays."), Swiss::font(11), Swiss::quiet, chain_);
        chainLayout_->addWidget(none);
        // The caption is listed as well, so the next rebuild removes it and chainTexts() can
        // report it.
        entries_.append(none);
        return;
    }
    for (int i = 0; i < ops.size(); ++i) {
        // Copied because the handlers below outlive the loop. They address the operation by id
        // instead of by index, since a position may have shifted by the time an edit runs.
        const AudioOp op = ops[i];
        const QUuid id = op.id;
        auto *entry = new QWidget(chain_);
        auto *stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        QHBoxLayout *line = rowLayout(6);
        // The getter returns the state captured when the entry was built and does not look at the
        // model. A changed state reaches the switch through a rebuild.
        auto *toggle = new SwissToggle(spec(op.kind).title,
                                       Binding<bool>{[enabled = op.enabled] { return enabled; },
                                                     [this, id](const bool &on) {
                                                         chainEdit([id, on](EditorModel &m) { return m.updateSoundOp(id, [on](AudioOp &o) { o.enabled = on; }); });
                                                     }},
                                       entry);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto *edit = new GlyphButton(QStringLiteral("pencil"), 9, Swiss::sub, 16, QStringLiteral("Edit"), entry);
        // Editing changes nothing yet, so it bypasses chainEdit() and hands the model a request
        // carrying the operation as this entry shows it.
        connect(edit, &QAbstractButton::clicked, this, [this, op] {
            if (!model_)
                return;
            SoundFilterRequest request;
            request.kind = op.kind;
            request.editing = op;
            model_->setSoundFilter(request);
        });
        auto *earlier = new GlyphButton(QStringLiteral("chevron.up"), 9, Swiss::sub, 16, QStringLiteral("Earlier in the chain"), entry);
        // The first operation has nothing before it to change places with.
        earlier->setEnabled(i > 0);
        connect(earlier, &QAbstractButton::clicked, this, [this, id] {
            chainEdit([id](EditorModel &m) { return m.moveSoundOp(id, -1); });
        });
        auto *remove = new GlyphButton(QStringLiteral("xmark"), 9, Swiss::sub, 16, QStringLiteral("Remove"), entry);
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            // A set with one id removes this operation; "Remove All" passes no set instead.
            chainEdit([id](EditorModel &m) { return m.removeSoundOps(QSet<QUuid>{id}); });
        });
        for (QWidget *b : {static_cast<QWidget *>(edit), static_cast<QWidget *>(earlier), static_cast<QWidget *>(remove)})
            line->addWidget(b, 0, Qt::AlignVCenter);
        stack->addLayout(line);
        const QString summary = op.summary();
        if (!summary.isEmpty()) {
            QLabel *text = SoundSheet::wrappingText(10, Swiss::sub, entry);
            text->setText(summary);
            text->setContentsMargins(18, 0, 0, 0);
            // At most two lines of the summary show. With a line spacing of 13, for example, the
            // label stops at 26 pixels and the rest is cut off.
            text->setMaximumHeight(2 * text->fontMetrics().lineSpacing());
            // chainTexts() finds the summary by this name.
            text->setObjectName(QStringLiteral("summary"));
            stack->addWidget(text);
        }
        if (!op.enabled) {
            // The effect dims the painting of the whole entry, but its buttons still work, so a
            // disabled operation can be switched on again. The entry takes ownership of the
            // effect.
            auto *fade = new QGraphicsOpacityEffect(entry);
            fade->setOpacity(0.5);
            entry->setGraphicsEffect(fade);
        }
        chainLayout_->addWidget(entry);
        entries_.append(entry);
    }
    // Remade with the chain, so it is absent while the chain is empty. Its row carries no switch,
    // and that is how entry() and chainTexts() tell it from an operation.
    auto *removeAll = new TextButton(QStringLiteral("Remove All"), Swiss::sub, chain_);
    connect(removeAll, &QAbstractButton::clicked, this, [this] {
        chainEdit([](EditorModel &m) { return m.removeSoundOps(std::nullopt); });
    });
    auto *removeAllRow = holder(rowLayout(0), chain_);
    removeAllRow->layout()->addWidget(removeAll);
    static_cast<QHBoxLayout *>(removeAllRow->layout())->addStretch(1);
    chainLayout_->addWidget(removeAllRow);
    entries_.append(removeAllRow);
}

// Clears the box and fills it from report_, so it has to be called after each change of that
// member. Rows can be deleted on the spot, unlike the chain's entries, because they hold plain
// texts and no click handler can be running inside them.
void SoundProperties::showReport()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted.
    while (QLayoutItem *item = reportLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!report_) {
        QLabel *hint = SoundSheet::wrappingText(11, Swiss::quiet, reportBox_);
        hint->setText(QStringLiteral("Loudness, peak, noise floor and silences of the edited sound."));
        reportLayout_->addWidget(hint);
        return;
    }
    for (const soundpanel::ReportRow &r : soundpanel::reportRows(*report_)) {
        QHBoxLayout *line = rowLayout(6);
        auto *label = new Caption(r.label, Swiss::font(11), Swiss::sub);
        auto *value = new Caption(r.value, Swiss::font(11), Swiss::ink);
        // analysisTexts() finds the two halves of a row by these names.
        label->setObjectName(QStringLiteral("label"));
        value->setObjectName(QStringLiteral("value"));
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(value);
        reportLayout_->addWidget(holder(line, reportBox_));
    }
}

// Works on a snapshot of the soundtrack. The returned task is dropped on purpose: the coroutine
// starts at once and runs on to its end by itself.
void SoundProperties::analyze()
{
    const std::optional<Soundtrack> s = sound();
    setAnalyzing(true);
    if (!s) {
        setAnalyzing(false);
        return;
    }
    SoundPropertiesTasks::analyze(this, *s);
}

void SoundProperties::setAnalyzing(bool on)
{
    // GCC 12 cannot build string literals inside coroutines, so the title is set here.
    analyzing_ = on;
    measure_->setText(on ? QStringLiteral("Measuring\u2026") : QStringLiteral("Measure"));
    // The two titles differ in width, so the layout is told to ask for the size again.
    measure_->updateGeometry();
}

QString SoundProperties::fileText() const { return static_cast<MiddleElided *>(file_)->shownText(); }
QString SoundProperties::lengthText() const { return length_->text(); }
QString SoundProperties::volumeText() const { return volume_->valueCaption()->text(); }
QString SoundProperties::measureTitle() const { return measure_->text(); }

// An operation without a summary gives its title alone, with no bar.
QStringList SoundProperties::chainTexts() const
{
    QStringList out;
    for (QWidget *w : entries_) {
        if (auto *c = qobject_cast<Caption *>(w)) {
            out.append(c->text());
            continue;
        }
        auto *toggle = w->findChild<SwissToggle *>();
        if (!toggle)
            continue;
        QString text = toggle->text();
        if (auto *summary = w->findChild<QLabel *>(QStringLiteral("summary")))
            text += QLatin1Char('|') + summary->text();
        out.append(text);
    }
    return out;
}

QStringList SoundProperties::analysisTexts() const
{
    QStringList out;
    for (int i = 0; i < reportLayout_->count(); ++i) {
        QWidget *w = reportLayout_->itemAt(i)->widget();
        // The description is a QLabel placed directly in the layout, while a report row is a plain
        // widget holding two captions; the cast tells them apart.
        if (auto *hint = qobject_cast<QLabel *>(w))
            out.append(hint->text());
        else if (w)
            out.append(w->findChild<Caption *>(QStringLiteral("label"))->text() + QLatin1Char('|')
                       + w->findChild<Caption *>(QStringLiteral("value"))->text());
    }
    return out;
}

SwissField *SoundProperties::field(const QString &label) const
{
    for (SwissField *f : fields_)
        if (f->caption()->text() == label)
            return f;
    return nullptr;
}

// Mute is tested first. If two operations share a title, the earlier one in the chain is returned.
SwissToggle *SoundProperties::toggle(const QString &label) const
{
    if (label == mute_->text())
        return mute_;
    for (QWidget *w : entries_)
        if (auto *t = w->findChild<SwissToggle *>(); t && t->text() == label)
            return t;
    return nullptr;
}

// The measure button is matched by its present title, so asking for "Measure" gives null while a
// measurement runs.
TextButton *SoundProperties::button(const QString &title) const
{
    for (TextButton *b : buttons_)
        if (b->text() == title)
            return b;
    for (QWidget *w : entries_)
        if (auto *b = w->findChild<TextButton *>(); b && b->text() == title)
            return b;
    return title == measure_->text() ? measure_ : nullptr;
}

QAbstractButton *SoundProperties::opButton(int index, const QString &help) const
{
    QWidget *e = entry(index);
    if (!e)
        return nullptr;
    for (QAbstractButton *b : e->findChildren<QAbstractButton *>())
        if (b->toolTip() == help)
            return b;
    return nullptr;
}

// Counts just the widgets with a switch. For a chain of two, entries_ holds three widgets: index 1
// gives the second operation and index 2 gives null, as does a negative index.
QWidget *SoundProperties::entry(int index) const
{
    int n = 0;
    for (QWidget *w : entries_) {
        if (!w->findChild<SwissToggle *>())
            continue;
        if (n++ == index)
            return w;
    }
    return nullptr;
}

}  // namespace quorl
