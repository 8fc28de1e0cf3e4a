/*
 * Shows one audio operation as editable rows and previews it or writes it to the model. The rows
 * hold no values of their own: their bindings read state_ and write through the sheet, and each
 * write ends in refresh, which brings the widgets back in line with state_. preview and apply hand
 * copies to the coroutines in SoundFilterTasks, which outlive the click and report back through
 * setBusy, setPreviewing and setError. Those coroutines hold the sheet by QPointer and must test
 * it after every await, before touching it again.
 */
#include "panels/sound/sound_filter_sheet.h"

#include "panels/sound/sound_sheet_frame.h"
#include "sound/sound_audition.h"
#include "sound/sound_renderer.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace quorl {

namespace {

// One value for all sheets, in seconds. A running preview reads it when playback starts and again
// for the wait right after, so a later change does not shorten a wait already begun.
double previewLength = 10;

constexpr int labelColumn = 84;

Caption *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new Caption(text, Swiss::font(11), Swiss::sub, parent);
    label->setBoxWidth(labelColumn);
    label->setFixedWidth(labelColumn);
    return label;
}

// A ModelError carries its message as a QString; the text of other exceptions is decoded from the
// local 8-bit encoding.
QString messageOf(const std::exception &e)
{
    if (const auto *m = dynamic_cast<const ModelError *>(&e))
        return m->message();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

// The sheet's tasks run on after the button that started them; they touch the sheet only while
// it is still there.
struct SoundFilterTasks {
    // The parameters are taken by value because a coroutine keeps its parameters in its own frame;
    // references could dangle after the first suspension, when the caller has already returned.
    static QCoro::Task<> preview(QPointer<SoundFilterSheet> sheet, Soundtrack candidate, double from)
    {
        std::optional<QString> failure;
        PCM pcm;
        // Every awaited value is named: GCC 12 destroys temporaries of a co_await expression twice.
        try {
            QFuture<PCM> rendering = AudioRenderer::shared().processedAsync(candidate);
            pcm = co_await rendering;
        } catch (const std::exception &e) {
            failure = messageOf(e);
        }
        // A sheet closed meanwhile wants no sound any more.
        if (!sheet)
            co_return;
        // Playback can throw as well, so both stages feed the same failure value and share one way
        // out below.
        if (!failure) {
            try {
                SoundAudition::shared().play(pcm, from, previewLength);
            } catch (const std::exception &e) {
                failure = messageOf(e);
            }
        }
        // Nothing is playing here, so the sheet becomes usable at once instead of after the
        // preview's length.
        if (failure) {
            sheet->setError(failure);
            sheet->setBusy(false);
            co_return;
        }
        // The button now reads "Stop", while busy_ stays on from preview() and keeps Apply
        // disabled through the wait.
        sheet->setPreviewing(true);
        // The wait is as long as the stretch being played: 10 seconds become 10000 ms, and a
        // fraction of a millisecond is dropped.
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(qint64(previewLength * 1000)));
        co_await waiting;
        if (!sheet)
            co_return;
        // Testing previewing_ as well keeps a Stop pressed during the wait from being undone, even
        // if the shared audition is playing something by now.
        sheet->setPreviewing(sheet->previewing_ && SoundAudition::shared().isPlaying());
        sheet->setBusy(false);
    }

    static QCoro::Task<> apply(QPointer<SoundFilterSheet> sheet, QPointer<EditorModel> model, AudioOp op, bool editing)
    {
        std::optional<QString> failure;
        try {
            // Overwrites the whole chain entry with the sheet's copy, id included. The lambda owns
            // its copy of the operation, so it does not depend on the sheet staying open.
            const std::function<void(AudioOp &)> replace = [op](AudioOp &entry) { entry = op; };
            QCoro::Task<> editing_ = editing ? model->updateSoundOp(op.id, replace) : model->addSoundOps(QList<AudioOp>(1, op));
            co_await editing_;
        } catch (const std::exception &e) {
            failure = messageOf(e);
        }
        // The model's work is finished at this point whether or not the sheet survived; a closed
        // sheet only skips the selection change and the closing below.
        if (!sheet)
            co_return;
        if (failure) {
            sheet->setError(failure);
            sheet->setBusy(false);
            co_return;
        }
        // The model may have gone during the await, so its pointer is tested again.
        if (model) {
            model->select(std::nullopt, false);
            model->setSoundSelected(true);
        }
        sheet->setBusy(false);
        sheet->accept();
    }
};

SoundFilterSheet::SoundFilterSheet(EditorModel &model, const SoundFilterRequest &request, QWidget *parent)
    : QDialog(parent), model_(&model), request_(request),
      state_(soundfilter::initialState(request, model.document(), model.playhead()))
{
    // The kind comes from the state, not from the request: when an operation is being edited, the
    // state is a copy of it and request.kind is not consulted.
    const AudioOpKindSpec &kind = spec(state_.op.kind);
    setWindowTitle(kind.title);
    QVBoxLayout *column = SoundSheet::setUpFrame(this);
    QWidget *box = column->parentWidget();

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    title_ = new QLabel(kind.title, box);
    title_->setFont(Swiss::font(15, QFont::Medium));
    header->addWidget(title_, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto *category = new Caption(rawValue(kind.category), Swiss::font(11), Swiss::sub, box);
    // The category sits on the title's baseline.
    category->setContentsMargins(0, 0, 0, 2);
    header->addWidget(category, 0, Qt::AlignBottom);
    column->addLayout(header);

    column->addSpacing(6);
    QLabel *summary = SoundSheet::wrappingText(11, Swiss::sub, box);
    summary->setText(kind.summary);
    column->addWidget(summary);
    SoundSheet::addRule(column, box);

    // The row builders parent their widgets to rowsBox_, and refresh, field, toggle and rowLabels
    // search it later, so it has to exist before any row is built. A row placed outside it would
    // be missed by those searches.
    rowsBox_ = new QWidget(box);
    auto *rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    for (const AudioParam &p : kind.params)
        if (!p.hidden)
            buildParamRow(p, rows);
    if (state_.op.kind == AudioOpKind::noiseReduction)
        buildNoiseRows(rows);
    buildRangeRows(rows);
    column->addWidget(rowsBox_);

    // The gap above the message belongs to this box, so hiding the box removes the gap together
    // with the line.
    errorBox_ = new QWidget(box);
    auto *errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 10, 0, 0);
    errorLine_ = SoundSheet::wrappingText(11, Swiss::red, errorBox_);
    errorLayout->addWidget(errorLine_);
    column->addWidget(errorBox_);
    SoundSheet::addRule(column, box);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(SoundSheet::buttonSpacing);
    preview_ = new TextButton(QStringLiteral("Preview"), Swiss::ink, box);
    buttons->addWidget(preview_, 0, Qt::AlignVCenter);
    spinner_ = new SoundSheet::Spinner(box);
    buttons->addWidget(spinner_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    cancel_ = new TextButton(QStringLiteral("Cancel"), Swiss::sub, box);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    apply_ = new QPushButton(request_.editing ? QStringLiteral("Update") : QStringLiteral("Apply"), box);
    apply_->setDefault(true);
    apply_->setAutoDefault(true);
    buttons->addWidget(apply_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    // One button serves both actions; the flag is read at the moment of the click.
    connect(preview_, &QAbstractButton::clicked, this, [this] {
        if (previewing_)
            stopPreview();
        else
            preview();
    });
    connect(cancel_, &QAbstractButton::clicked, this, &SoundFilterSheet::cancel);
    connect(apply_, &QAbstractButton::clicked, this, &SoundFilterSheet::apply);
    // The sound's length and the playhead are read as they are now, whenever they change.
    connect(&model, &EditorModel::documentChanged, this, &SoundFilterSheet::refresh);
    connect(&model, &EditorModel::playheadChanged, this, &SoundFilterSheet::refresh);
    // The first call sets which rows are visible, the hint and the button states. It needs the
    // error line, spinner and buttons, so it comes after all of them are built.
    refresh();
    // The main button holds the focus at first, so no field opens with a blinking caret.
    apply_->setFocus();
}

SoundFilterSheet::~SoundFilterSheet() = default;

void SoundFilterSheet::setPreviewSeconds(double seconds) { previewLength = seconds; }
double SoundFilterSheet::previewSeconds() { return previewLength; }

double SoundFilterSheet::editedLength() const
{
    // model_ turns null if the editor model is destroyed first; the fallback equals the length
    // used without a soundtrack.
    return model_ ? soundfilter::editedLength(model_->document()) : 1.0;
}

// Builds a menu for a parameter with choices, otherwise a slider and a field side by side. Each
// widget is also listed under its key, so refresh and the lookup methods can find it.
void SoundFilterSheet::buildParamRow(const AudioParam &param, QVBoxLayout *rows)
{
    auto *row = new QWidget(rowsBox_);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(rowLabel(param.label, row));
    // The bindings capture this copy of the key, so they do not rely on the reference passed in.
    const QString key = param.key;
    if (param.choices) {
        const QStringList choices = *param.choices;
        QList<int> indices;
        for (int i = 0; i < choices.size(); ++i)
            indices.append(i);
        auto *menu = new SwissMenu(row);
        // A choice is stored as its index in a double: picking the third option writes 2.0.
        // Reading goes through choiceIndex, so a stored value outside the list still selects an
        // existing entry.
        menu->setOptions<int>(indices,
                              Binding<int>{[this, key, n = int(choices.size())] { return soundfilter::choiceIndex(state_.op.value(key), n); },
                                           [this, key](const int &i) { setParam(key, double(i)); }},
                              [choices](const int &i) { return choices.value(i); });
        line->addWidget(menu);
        line->addStretch(1);
        menus_.append({key, menu});
    } else {
        line->setSpacing(10);
        // Slider and field share this binding, so a change in one reaches the other through
        // setParam and refresh.
        const Binding<double> value{[this, key] { return state_.op.value(key); },
                                    [this, key](const double &v) { setParam(key, v); }};
        const ValueRange range = soundfilter::paramRange(param, editedLength());
        auto *slider = new SwissSlider(value, range, row);
        line->addWidget(slider, 1);
        // The step is a two-hundredth of the range, so 0 to 10 moves by 0.05. The caption stays
        // empty because the row has its own label, and refresh relies on that to tell parameter
        // fields from the fields in seconds.
        auto *field = new SwissField(QString(), value, param.unit, (range.upper - range.lower) / 200, range, param.decimals, 0, row);
        field->setFixedWidth(labelColumn);
        line->addWidget(field);
        sliders_.append({key, slider});
        paramFields_.append({key, field});
    }
    rows->addWidget(row);
}

void SoundFilterSheet::buildNoiseRows(QVBoxLayout *rows)
{
    noiseToggle_ = new SwissToggle(QStringLiteral("Learn the noise from the quietest moments"),
                                   Binding<bool>{[this] { return state_.autoNoise; }, [this](const bool &on) { setAutoNoise(on); }}, rowsBox_);
    rows->addWidget(noiseToggle_);
    noiseFields_ = new QWidget(rowsBox_);
    auto *stack = new QVBoxLayout(noiseFields_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto *line = new QHBoxLayout;
    line->setSpacing(16);
    const auto bound = [this](const QString &key) {
        // Automatic mode stores -1 for both ends; the field shows that as 0, while writing stores
        // the entered value as it is.
        return Binding<double>{[this, key] { return std::max(0.0, state_.op.value(key)); },
                               [this, key](const double &v) { setParam(key, v); }};
    };
    const ValueRange range{0, editedLength()};
    line->addWidget(new SwissField(QStringLiteral("Noise from"), bound(QStringLiteral("noise_start")), QStringLiteral("s"), 0.01, range, 2, 64, noiseFields_));
    line->addWidget(new SwissField(QStringLiteral("to"), bound(QStringLiteral("noise_end")), QStringLiteral("s"), 0.01, range, 2, 16, noiseFields_));
    line->addStretch(1);
    stack->addLayout(line);
    QLabel *hint = SoundSheet::wrappingText(10, Swiss::quiet, noiseFields_);
    hint->setText(QStringLiteral("Pick a stretch with only background noise, no voice or music."));
    stack->addWidget(hint);
    rows->addWidget(noiseFields_);
}

void SoundFilterSheet::buildRangeRows(QVBoxLayout *rows)
{
    // Three cases: "Insert Silence" gets no range rows, kinds that need a range get the fields
    // without a toggle, and the others get the toggle with fields that refresh hides until it is
    // on. The pointers of rows left out stay null, and refresh tests for that.
    const AudioOpKind kind = state_.op.kind;
    if (kind == AudioOpKind::insertSilence)
        return;
    if (!spec(kind).needsRange) {
        auto *holder = new QWidget(rowsBox_);
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 4, 0, 0);
        limitToggle_ = new SwissToggle(QStringLiteral("Only part of the sound"),
                                       Binding<bool>{[this] { return state_.limited; }, [this](const bool &on) { setLimited(on); }}, holder);
        l->addWidget(limitToggle_);
        rows->addWidget(holder);
    }
    rangeFields_ = new QWidget(rowsBox_);
    auto *stack = new QVBoxLayout(rangeFields_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto *line = new QHBoxLayout;
    line->setSpacing(16);
    const ValueRange range{0, editedLength()};
    // Start and end are optional members of the operation, not entries in its params, so these
    // bindings write them directly and call refresh themselves instead of using setParam.
    line->addWidget(new SwissField(QStringLiteral("From"),
                                   Binding<double>{[this] { return state_.op.start.value_or(0.0); },
                                                   [this](const double &v) {
                                                       state_.op.start = v;
                                                       refresh();
                                                   }},
                                   QStringLiteral("s"), 0.01, range, 2, 34, rangeFields_));
    // Without a stored end the field shows the sound's current length.
    line->addWidget(new SwissField(QStringLiteral("To"),
                                   Binding<double>{[this] { return state_.op.end.value_or(editedLength()); },
                                                   [this](const double &v) {
                                                       state_.op.end = v;
                                                       refresh();
                                                   }},
                                   QStringLiteral("s"), 0.01, range, 2, 20, rangeFields_));
    line->addStretch(1);
    stack->addLayout(line);
    rangeHint_ = SoundSheet::wrappingText(10, Swiss::quiet, rangeFields_);
    stack->addWidget(rangeHint_);
    rows->addWidget(rangeFields_);
}

void SoundFilterSheet::setParam(const QString &key, double value)
{
    state_.op.params[key] = value;
    refresh();
}

void SoundFilterSheet::setLimited(bool on)
{
    soundfilter::setLimited(state_, on, editedLength());
    refresh();
}

void SoundFilterSheet::setAutoNoise(bool on)
{
    // Off replaces the -1 markers with a first stretch from 0 to 0.5 s, or to the sound's end if
    // that is shorter.
    soundfilter::setAutoNoise(state_, on, editedLength());
    refresh();
}

// Pushes the state into the widgets. It also runs on every document and playhead change, so it
// takes length and playhead from the model anew instead of keeping them.
void SoundFilterSheet::refresh()
{
    const double length = editedLength();
    const AudioOpKindSpec &kind = spec(state_.op.kind);
    // An edit elsewhere can change the sound's length and with it the range of an "at" parameter,
    // so the bounds are set again before the value is shown.
    for (const auto &[key, slider] : sliders_) {
        if (const AudioParam *p = kind.param(key))
            slider->setRange(soundfilter::paramRange(*p, length));
        slider->refresh();
    }
    for (const auto &[key, field] : paramFields_) {
        if (const AudioParam *p = kind.param(key)) {
            const ValueRange r = soundfilter::paramRange(*p, length);
            field->setRange(r);
            field->setStep((r.upper - r.lower) / 200);
        }
        field->refresh();
    }
    for (const auto &[key, menu] : menus_)
        menu->refresh();
    // Only the noise and From/To fields have captions, and those run over the whole sound.
    // Skipping the empty captions protects the parameter ranges set above; a parameter field given
    // a caption would lose its own range here.
    for (SwissField *f : rowsBox_->findChildren<SwissField *>()) {
        if (f->caption()->text().isEmpty())
            continue;
        f->setRange(ValueRange{0, length});
        f->refresh();
    }
    if (noiseToggle_) {
        noiseToggle_->refresh();
        noiseFields_->setVisible(!state_.autoNoise);
    }
    if (limitToggle_)
        limitToggle_->refresh();
    if (rangeFields_) {
        // A kind that needs a range shows the fields whatever the limited flag says.
        rangeFields_->setVisible(state_.limited || kind.needsRange);
        const double playhead = model_ ? soundfilter::playheadInSound(model_->document(), model_->playhead()) : 0;
        rangeHint_->setText(soundfilter::rangeHint(length, playhead));
    }
    errorBox_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    preview_->setText(previewing_ ? QStringLiteral("Stop") : QStringLiteral("Preview"));
    // "Stop" and "Preview" differ in width, so the layout is told to ask for the size again.
    preview_->updateGeometry();
    spinner_->setVisible(busy_);
    // Only Apply is disabled while busy; the preview button has to stay clickable to work as Stop.
    apply_->setEnabled(!busy_);
}

void SoundFilterSheet::setBusy(bool on)
{
    busy_ = on;
    refresh();
}

void SoundFilterSheet::setPreviewing(bool on)
{
    previewing_ = on;
    refresh();
}

void SoundFilterSheet::setError(const std::optional<QString> &message)
{
    error_ = message;
    refresh();
}

void SoundFilterSheet::preview()
{
    if (!model_)
        return;
    // The candidate is a separate soundtrack value with the operation put in, so a preview can be
    // rendered without changing the document. Without a soundtrack the method returns before the
    // sheet turns busy.
    const std::optional<Soundtrack> candidate = soundfilter::candidate(model_->document(), state_.op);
    if (!candidate)
        return;
    // Cleared directly, because setBusy refreshes the sheet right after.
    error_.reset();
    setBusy(true);
    // The returned task is not kept: QCoro starts it at once, and it goes on by itself after this
    // method returns.
    SoundFilterTasks::preview(this, *candidate, soundfilter::previewFrom(state_.op));
}

void SoundFilterSheet::stopPreview()
{
    // busy_ is left alone here; the preview task clears it when its wait ends.
    SoundAudition::shared().stop();
    setPreviewing(false);
}

void SoundFilterSheet::apply()
{
    // The disabled button only blocks clicks. This check also covers direct calls, so a second
    // apply cannot start while one is running.
    if (!model_ || busy_)
        return;
    SoundAudition::shared().stop();
    previewing_ = false;
    error_.reset();
    setBusy(true);
    // The operation is passed by value, so changes made in the rows while the model works do not
    // alter what is being applied.
    SoundFilterTasks::apply(this, model_, state_.op, request_.editing.has_value());
}

void SoundFilterSheet::cancel()
{
    SoundAudition::shared().stop();
    previewing_ = false;
    // The base class is named explicitly: the sheet's own reject() calls cancel(), and a virtual
    // call here would recurse without end.
    QDialog::reject();
}

// QDialog calls reject() for Escape and for closing the window, so both stop the sound just as the
// Cancel button does.
void SoundFilterSheet::reject() { cancel(); }

QStringList SoundFilterSheet::rowLabels() const
{
    QStringList out;
    for (QWidget *w : rowsBox_->findChildren<QWidget *>()) {
        // Visibility is taken relative to the sheet, so the answer holds even before the sheet
        // itself is shown.
        if (!w->isVisibleTo(this))
            continue;
        // A caption inside a SwissField is passed over here because the field reports it in the
        // next branch; otherwise "From" would be listed twice.
        if (auto *c = qobject_cast<Caption *>(w); c && c->parentWidget() && !qobject_cast<SwissField *>(c->parentWidget()))
            out.append(c->text());
        else if (auto *f = qobject_cast<SwissField *>(w); f && !f->caption()->text().isEmpty())
            out.append(f->caption()->text());
        else if (auto *t = qobject_cast<SwissToggle *>(w))
            out.append(t->text());
    }
    return out;
}

QString SoundFilterSheet::rangeHintText() const
{
    // Empty when the kind has no range rows or they are hidden at the moment.
    return rangeFields_ && rangeFields_->isVisibleTo(this) ? rangeHint_->text() : QString();
}

QString SoundFilterSheet::titleText() const { return title_->text(); }

QWidget *SoundFilterSheet::spinner() const { return spinner_; }

// Null for an unknown key and for a parameter that has a slider instead of choices.
SwissMenu *SoundFilterSheet::choiceMenu(const QString &key) const
{
    for (const auto &[k, m] : menus_)
        if (k == key)
            return m;
    return nullptr;
}

// Finds captioned fields such as "From" or "Noise from"; parameter fields have no caption and are
// reached by key through paramField.
SwissField *SoundFilterSheet::field(const QString &label) const
{
    for (SwissField *f : rowsBox_->findChildren<SwissField *>())
        if (f->caption()->text() == label)
            return f;
    return nullptr;
}

SwissField *SoundFilterSheet::paramField(const QString &key) const
{
    for (const auto &[k, f] : paramFields_)
        if (k == key)
            return f;
    return nullptr;
}

SwissSlider *SoundFilterSheet::slider(const QString &key) const
{
    for (const auto &[k, s] : sliders_)
        if (k == key)
            return s;
    return nullptr;
}

SwissToggle *SoundFilterSheet::toggle(const QString &label) const
{
    for (SwissToggle *t : rowsBox_->findChildren<SwissToggle *>())
        if (t->text() == label)
            return t;
    return nullptr;
}

}  // namespace quorl
