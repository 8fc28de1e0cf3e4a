/*
 * Builds the recording dialog with its painted title, status, meter and wrapped-text widgets.
 * Settings are loaded once into `settings_`. Each control is bound to one of its fields, and a
 * change is written to QSettings by store(), which then calls refresh() to bring the widgets into
 * line. The recorder's phase, not a flag in the sheet, decides whether the main button starts or
 * stops, and its signals drive repaints and refreshes. A take is started through the model, which
 * reports back through a callback that either closes the dialog or shows an error. Widgets hold
 * the model and recorder in QPointers, so each use checks for null first or falls back to an
 * idle-like default.
 */
#include "panels/sound/record_sheet.h"

#include "editor/editor_model.h"
#include "panels/sound/record_display.h"
#include "panels/sound/sound_sheet_frame.h"
#include "sound/audio_preview.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace quorl {

// ---- settings ----------------------------------------------------------------------------------------

namespace {

// These names are the stored keys themselves, used by both load() and store(): renaming one makes
// values already saved under it fall back to the default.
const char *barsKey = "RecordCountInBars";
const char *bpmKey = "RecordBPM";
const char *beatsKey = "RecordBeatsPerBar";
const char *clickKey = "RecordClickVolume";
const char *playAlongKey = "RecordPlayAlong";

// A missing key yields an invalid QVariant, whose conversion fails just as unparsable text does,
// so both give `fallback`. The range is not checked: a stored 9 for beats per bar comes through as
// 9 although the menu stops at 7.
qint64 readInteger(const QSettings &s, const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 v = s.value(QLatin1String(key)).toLongLong(&ok);
    return ok ? v : fallback;
}

// Same rule as readInteger(): only a failed conversion falls back, and a number outside the
// control's range is passed on as stored.
double readNumber(const QSettings &s, const char *key, double fallback)
{
    bool ok = false;
    const double v = s.value(QLatin1String(key)).toDouble(&ok);
    return ok ? v : fallback;
}

}  // namespace

// `r` starts with the struct's own initial values and passes each as its fallback, so the defaults
// are written in one place, the header.
RecordSettings RecordSettings::load()
{
    const QSettings s;
    RecordSettings r;
    r.bars = readInteger(s, barsKey, r.bars);
    r.bpm = readNumber(s, bpmKey, r.bpm);
    r.beatsPerBar = readInteger(s, beatsKey, r.beatsPerBar);
    r.clickVolume = readNumber(s, clickKey, r.clickVolume);
    // toBool() has no success flag and turns a missing value into false, which would override the
    // default of true; hence the test for the key first.
    if (s.contains(QLatin1String(playAlongKey)))
        r.playAlong = s.value(QLatin1String(playAlongKey)).toBool();
    return r;
}

// The values are positional, so their order must match the fields of AudioRecorder::Settings.
// `playAlong` is left out because start() hands it to the model as a separate argument.
AudioRecorder::Settings RecordSettings::recorder() const
{
    return {bars, bpm, beatsPerBar, clickVolume, std::nullopt};
}

// ---- small parts -------------------------------------------------------------------------------------

// Text that wraps to the width it is given, with extra space between its lines, always at its
// full wrapped height.
class WrappedText : public QWidget {
public:
    WrappedText(const QFont &font, const QColor &color, double extraLeading, QWidget *parent)
        : QWidget(parent), font_(font), color_(color), extra_(extraLeading)
    {
        // Without the height-for-width flag in the policy a layout would use the height from
        // sizeHint(), which is computed for 400 px, even when the widget gets another width.
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    QString text() const { return text_; }
    void setText(const QString &text)
    {
        // Unchanged text returns early, which spares a relayout when the same help line is set
        // again.
        if (text == text_)
            return;
        text_ = text;
        // New text may wrap to a different number of lines, so the parent layout has to ask for
        // the height again; update() alone would repaint in the old box.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up, since a fractional height cut down to an integer would clip the bottom of the
    // last line.
    int heightForWidth(int w) const override { return int(std::ceil(lay(w, nullptr))); }
    QSize sizeHint() const override { return {RecordSheet::contentWidth, heightForWidth(RecordSheet::contentWidth)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(color_);
        // Measuring and drawing share lay(), so the lines break at the same places in both as long
        // as the width is the same.
        lay(width(), &painter);
    }

private:
    // Lays the text out in `w` and draws it when given a painter; the height it takes.
    double lay(int w, QPainter *painter) const
    {
        QTextLayout layout(text_, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width of zero or less, possible before the first layout, is raised to 1 so the
            // line always gets a positive width.
            line.setLineWidth(std::max(1, w));
            // The extra space goes before each line but the first: three lines of 12 px with 2 px
            // extra take 12 + 2 + 12 + 2 + 12 = 40 px, with nothing added above or below the
            // block.
            if (!first)
                y += extra_;
            first = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        // The layout has to be closed before it is drawn; `y` by now is the bottom of the last
        // line and serves as the height.
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
        return y;
    }

    QString text_;
    QFont font_;
    QColor color_;
    // Pixels added between wrapped lines: 2 for the help text, 0 for the error line.
    double extra_;
};

namespace {

// "Record" and the input's name on one base line.
class TitleRow : public QWidget {
public:
    // The height comes from the larger title font; the smaller input name is drawn on the same
    // base line and needs no room of its own.
    explicit TitleRow(QWidget *parent) : QWidget(parent) { setFixedHeight(QFontMetrics(Swiss::font(15, QFont::Medium)).height()); }
    QString name;
    void setName(const QString &n)
    {
        if (n == name)
            return;
        name = n;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QFont title = Swiss::font(15, QFont::Medium);
        const double base = QFontMetricsF(title).ascent();
        painter.setFont(title);
        painter.setPen(Swiss::ink);
        painter.drawText(QPointF(0, base), QStringLiteral("Record"));
        if (name.isEmpty())
            return;
        const QFont small = Swiss::font(11);
        const QFontMetricsF fm(small);
        // The 16 px are the least gap kept between the title and the input's name.
        const double titleWidth = QFontMetricsF(title).horizontalAdvance(QStringLiteral("Record")) + 16;
        // Cutting in the middle keeps both ends of a long device name readable. The lower bound of
        // 0 covers a row narrower than the title.
        const QString shown = fm.elidedText(name, Qt::ElideMiddle, std::max(0.0, width() - titleWidth));
        painter.setFont(small);
        painter.setPen(Swiss::sub);
        // Right-aligned by the width of the shortened text, not of the full name, so it ends at
        // the row's edge.
        painter.drawText(QPointF(width() - fm.horizontalAdvance(shown), base), shown);
    }
};

// The fixed 84-px box makes the controls of different rows start at the same x.
Caption *label(const QString &text, QWidget *parent)
{
    auto *c = new Caption(text, Swiss::font(11), Swiss::sub, parent);
    c->setBoxWidth(84);
    return c;
}

// A recorder that no longer exists counts as idle, so callers can pass a cleared QPointer without
// testing it.
bool isIdle(const AudioRecorder *r) { return !r || r->phase().kind == AudioRecorder::PhaseKind::idle; }

}  // namespace

// ---- status --------------------------------------------------------------------------------------------

RecordStatus::RecordStatus(AudioRecorder &recorder, std::function<qint64()> beatsPerBar, QWidget *parent)
    : QWidget(parent), recorder_(&recorder), beatsPerBar_(std::move(beatsPerBar))
{
    // All phases are drawn inside the same 96 px, so the sheet does not change height when a
    // recording starts or ends.
    setFixedHeight(96);
    // The widget keeps no copy of the phase or the time: the signals only ask for a repaint, and
    // text() and paintEvent() read the recorder afresh.
    connect(&recorder, &AudioRecorder::phaseChanged, this, qOverload<>(&QWidget::update));
    connect(&recorder, &AudioRecorder::elapsedChanged, this, qOverload<>(&QWidget::update));
}

QString RecordStatus::text() const
{
    using K = AudioRecorder::PhaseKind;
    const AudioRecorder::Phase p = recorder_ ? recorder_->phase() : AudioRecorder::Phase{};
    switch (p.kind) {
    case K::idle: return QStringLiteral("Ready");
    case K::preparing: return QStringLiteral("\u2026");
    // Shows the beat within its bar, not the running count: beat 6 of 8 at 4 beats per bar gives
    // (6 - 1) % 4 + 1 = 2.
    case K::countIn: return QString::number(RecordDisplay::countIn(p.beat, p.of, beatsPerBar_()).number);
    case K::recording: return RecordDisplay::clock(recorder_->elapsed());
    }
    return {};
}

// Each case centres its own column or row by adding up the sizes of its parts first. The main
// string comes from text(), so what is painted and what text() reports agree.
void RecordStatus::paintEvent(QPaintEvent *)
{
    using K = AudioRecorder::PhaseKind;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AudioRecorder::Phase p = recorder_ ? recorder_->phase() : AudioRecorder::Phase{};
    const double w = width(), h = height();
    switch (p.kind) {
    case K::idle: {
        const QFont font = Swiss::font(12);
        const QFontMetricsF fm(font);
        // The column is the 18-px dot, a 6-px gap and the text line. With a 16-px line it is 40 px
        // tall, starts at (96 - 40) / 2 = 28, and the text begins 24 px below that.
        const double top = (h - (18 + 6 + fm.height())) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Swiss::red);
        painter.drawEllipse(QRectF(w / 2 - 9, top, 18, 18));
        painter.setFont(font);
        painter.setPen(Swiss::sub);
        painter.drawText(QRectF(0, top + 24, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop, text());
        break;
    }
    case K::preparing:
        painter.setFont(Swiss::font(40, QFont::Light));
        painter.setPen(Swiss::sub);
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    case K::countIn: {
        const RecordDisplay::CountInView v = RecordDisplay::countIn(p.beat, p.of, beatsPerBar_());
        const QFont big = Swiss::font(56, QFont::Medium), small = Swiss::font(10);
        const QFontMetricsF bigMetrics(big), smallMetrics(small);
        // The large number's box is its cap height, so the column keeps to the 96-px box.
        const double numberHeight = bigMetrics.capHeight();
        // The three tens are the gap under the number, the row of squares and the gap under the
        // squares; the steps of `y` below must add up to the same.
        const double total = numberHeight + 10 + 10 + 10 + smallMetrics.height();
        double y = (h - total) / 2;
        painter.setFont(big);
        painter.setPen(Swiss::ink);
        const QString number = text();
        // drawText() at a point takes the base line, so the number's cap height is added to the
        // top of its box.
        painter.drawText(QPointF((w - bigMetrics.horizontalAdvance(number)) / 2, y + numberHeight), number);
        y += numberHeight + 10;
        // Only the squares that fit are drawn: a stored beats-per-bar can be any number.
        const qint64 fit = std::min<qint64>(v.squares, qint64((w + 6) / 16));
        // Squares are 10 px wide at a 16-px pitch, and the last has no gap after it, hence the 6.
        // Four squares take 4 * 16 - 6 = 58 px; a 400-px box fits at most 406 / 16 = 25 of them,
        // 394 px wide.
        const double rowWidth = double(fit) * 16 - 6;
        painter.setPen(Qt::NoPen);
        for (qint64 j = 0; j < fit; ++j) {
            // The current beat's square is lit along with those before it: on beat 2 the squares 0
            // and 1 are in ink and the rest in the rule colour.
            painter.setBrush(j < v.filled ? Swiss::ink : Swiss::rule);
            painter.drawRect(QRectF((w - rowWidth) / 2 + double(j) * 16, y, 10, 10));
        }
        y += 10 + 10;
        painter.setFont(small);
        painter.setPen(Swiss::sub);
        painter.drawText(QRectF(0, y, w, smallMetrics.height()), Qt::AlignHCenter | Qt::AlignTop, v.barLine());
        break;
    }
    case K::recording: {
        const QFont font = Swiss::font(40, QFont::Light);
        const QFontMetricsF fm(font);
        const QString clock = text();
        const double textWidth = fm.horizontalAdvance(clock);
        // Dot, 12-px gap and clock are centred as one group. A clock 90 px wide in a 400-px box
        // gives (400 - 116) / 2 = 142 for the dot and 142 + 26 = 168 for the text.
        const double left = (w - (14 + 12 + textWidth)) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Swiss::red);
        painter.drawEllipse(QRectF(left, h / 2 - 7, 14, 14));
        painter.setFont(font);
        painter.setPen(Swiss::ink);
        // Half the cap height below the middle puts the digits' centre level with the dot's.
        painter.drawText(QPointF(left + 26, h / 2 + fm.capHeight() / 2), clock);
        break;
    }
    }
}

// ---- meter -----------------------------------------------------------------------------------------------

RecordMeter::RecordMeter(AudioRecorder &recorder, QWidget *parent) : QWidget(parent), recorder_(&recorder)
{
    setFixedHeight(3);
    connect(&recorder, &AudioRecorder::levelChanged, this, qOverload<>(&QWidget::update));
    // The opacity depends on the phase, which can change without a new level, so the level signal
    // alone would leave the bar dimmed or lit too long.
    connect(&recorder, &AudioRecorder::phaseChanged, this, qOverload<>(&QWidget::update));
}

// The scale is in decibels over a 60 dB range: a peak of 0.1 is -20 dB and fills (-20 + 60) / 60,
// two thirds of the bar, while 0.001 or less leaves it empty.
double RecordMeter::fraction() const { return recorder_ ? RecordDisplay::meterFraction(recorder_->level()) : 0; }

// The change to red falls at a linear level of about 0.891: 0.90 is -0.92 dB and red, 0.89 is
// -1.01 dB and still ink.
QColor RecordMeter::barColor() const
{
    return recorder_ && RecordDisplay::meterHot(recorder_->level()) ? Swiss::red : Swiss::ink;
}

double RecordMeter::opacity() const { return isIdle(recorder_) ? 0.3 : 1.0; }

void RecordMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before both fills, so the track and the level on it are dimmed together.
    painter.setOpacity(opacity());
    painter.fillRect(QRectF(0, 0, width(), 3), Swiss::rule);
    painter.fillRect(QRectF(0, 0, fraction() * width(), 3), barColor());
}

// ---- the sheet -------------------------------------------------------------------------------------------

RecordSheet::RecordSheet(EditorModel &model, QWidget *parent) : QDialog(parent), model_(&model), settings_(RecordSettings::load())
{
    setWindowTitle(QStringLiteral("Record"));
    AudioRecorder &recorder = model.recorder();
    QVBoxLayout *layout = column_ = SoundSheet::setUpFrame(this);

    auto *title = new TitleRow(this);
    title->setFixedWidth(contentWidth);
    inputName_ = new Caption(QString(), Swiss::font(11), Swiss::sub, this);
    inputName_->hide();  // the title row draws it; this keeps the text for tests
    layout->addWidget(title);
    SoundSheet::addRule(layout, this);

    // The status box gets a function instead of a number, so it reads the current beats per bar at
    // every paint. The lambda may hold `this` because the box is a child of the sheet.
    status_ = new RecordStatus(recorder, [this] { return settings_.beatsPerBar; }, this);
    layout->addWidget(status_);
    layout->addSpacing(8);
    levelMeter_ = new RecordMeter(recorder, this);
    layout->addWidget(levelMeter_);
    SoundSheet::addRule(layout, this);

    // All settings sit in one parent widget so that refresh() can disable them with a single call
    // while the recorder is busy.
    group_ = new QWidget(this);
    auto *settings = new QVBoxLayout(group_);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(10);

    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(0);
    countRow->addWidget(label(QStringLiteral("Count-in"), group_));
    bars_ = new SwissMenu(group_);
    // The pattern of every bound control here: the getter reads a field of `settings_`, and the
    // setter writes the field first and then calls store(), which saves and refreshes from it.
    bars_->setOptions<qint64>({0, 1, 2, 4}, Binding<qint64>{[this] { return settings_.bars; }, [this](const qint64 &v) {
                                                                 settings_.bars = v;
                                                                 store();
                                                             }},
                              [](const qint64 &v) { return RecordDisplay::countInTitle(v); });
    countRow->addWidget(bars_);
    countRow->addStretch(1);
    settings->addLayout(countRow);

    tempoRow_ = new QWidget(group_);
    auto *tempoLine = new QHBoxLayout(tempoRow_);
    tempoLine->setContentsMargins(0, 0, 0, 0);
    tempoLine->setSpacing(16);
    tempo_ = new SwissField(QStringLiteral("Tempo"), Binding<double>{[this] { return settings_.bpm; }, [this](const double &v) {
                                                                         settings_.bpm = v;
                                                                         store();
                                                                     }},
                            QStringLiteral("bpm"), 0.5, ValueRange{20, 400}, 0, 84, tempoRow_);
    tempoLine->addWidget(tempo_);
    meter_ = new SwissMenu(tempoRow_);
    meter_->setOptions<qint64>({2, 3, 4, 5, 6, 7}, Binding<qint64>{[this] { return settings_.beatsPerBar; }, [this](const qint64 &v) {
                                                                        settings_.beatsPerBar = v;
                                                                        store();
                                                                    }},
                               [](const qint64 &v) { return RecordDisplay::meterTitle(v); });
    tempoLine->addWidget(meter_);
    tempoLine->addStretch(1);
    // refresh() casts this effect without checking it, so the row must have it before the first
    // refresh() and must keep it. The widget owns the effect.
    tempoRow_->setGraphicsEffect(new QGraphicsOpacityEffect(tempoRow_));
    settings->addWidget(tempoRow_);

    clickRow_ = new QWidget(group_);
    auto *clickLine = new QHBoxLayout(clickRow_);
    clickLine->setContentsMargins(0, 0, 0, 0);
    // This spacing is part of the label column: the 74-px label and these 10 px make up the 84 px
    // of the other rows, so the two change together.
    clickLine->setSpacing(10);
    auto *clickLabel = new Caption(QStringLiteral("Click"), Swiss::font(11), Swiss::sub, clickRow_);
    clickLabel->setBoxWidth(84 - 10);  // the slider lines up with the other rows' controls
    clickLine->addWidget(clickLabel);
    click_ = new SwissSlider(Binding<double>{[this] { return settings_.clickVolume; }, [this](const double &v) {
                                                 settings_.clickVolume = v;
                                                 store();
                                             }},
                             ValueRange{0, 1}, clickRow_);
    clickLine->addWidget(click_, 1);
    // Needed by refresh() for the same unchecked cast as on the tempo row.
    clickRow_->setGraphicsEffect(new QGraphicsOpacityEffect(clickRow_));
    settings->addWidget(clickRow_);

    playAlong_ = new SwissToggle(QStringLiteral("Play the motion while recording"),
                                 Binding<bool>{[this] { return settings_.playAlong; }, [this](const bool &v) {
                                                   settings_.playAlong = v;
                                                   store();
                                               }},
                                 group_);
    settings->addWidget(playAlong_);

    help_ = new WrappedText(Swiss::font(10), Swiss::quiet, 2, group_);
    settings->addWidget(help_);
    layout->addWidget(group_);

    errorLine_ = new WrappedText(Swiss::font(11), Swiss::red, 0, this);
    // An empty spacer that setError() finds as the item just before the error line and widens to
    // 10 px. Nothing may be inserted between the two.
    layout->addSpacing(0);
    layout->addWidget(errorLine_);
    errorLine_->hide();
    errorLine_->setContentsMargins(0, 0, 0, 0);
    SoundSheet::addRule(layout, this);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    discard_ = new TextButton(QStringLiteral("Discard"), Swiss::sub, this);
    buttons->addWidget(discard_);
    buttons->addStretch(1);
    close_ = new TextButton(QStringLiteral("Close"), Swiss::sub, this);
    buttons->addWidget(close_);
    main_ = new QPushButton(QStringLiteral("Record"), this);
    main_->setDefault(true);
    main_->setAutoDefault(true);
    buttons->addWidget(main_);
    layout->addLayout(buttons);

    connect(discard_, &QAbstractButton::clicked, this, &RecordSheet::discard);
    connect(close_, &QAbstractButton::clicked, this, &RecordSheet::reject);
    connect(main_, &QAbstractButton::clicked, this, &RecordSheet::pressMain);
    connect(&recorder, &AudioRecorder::phaseChanged, this, &RecordSheet::refresh);
    // The hidden caption is updated first and the title row copies from it, so both hold the same
    // name. With `this` as context the connection ends with the sheet, which also owns `title`.
    connect(&recorder, &AudioRecorder::inputNameChanged, this, [this, title] {
        if (model_) {
            inputName_->setText(model_->recorder().inputName());
            title->setName(inputName_->text());
        }
    });
    // The signal reports changes only, so the name known at opening is set by hand.
    inputName_->setText(recorder.inputName());
    title->setName(recorder.inputName());
    connect(&model, &EditorModel::playheadChanged, this, &RecordSheet::refreshHelp);
    // Both calls touch widgets created above and so come last in the constructor.
    refreshHelp();
    refresh();
}

QString RecordSheet::helpText() const { return help_->text(); }

QString RecordSheet::inputNameText() const { return inputName_->text(); }

// A row without an opacity effect is drawn at full strength and reports 1.
double RecordSheet::rowOpacity(const QWidget *row)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(row->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Writes all five values whichever one changed. The setters have already updated `settings_`, so
// the refresh at the end shows the new state, such as the rows dimming when the count-in becomes
// None.
void RecordSheet::store()
{
    QSettings s;
    s.setValue(QLatin1String(barsKey), settings_.bars);
    s.setValue(QLatin1String(bpmKey), settings_.bpm);
    s.setValue(QLatin1String(beatsKey), settings_.beatsPerBar);
    s.setValue(QLatin1String(clickKey), settings_.clickVolume);
    s.setValue(QLatin1String(playAlongKey), settings_.playAlong);
    refresh();
}

// Derives the whole look of the sheet from the recorder's phase and `settings_`. It runs at
// construction, after each stored change and at each phase change, and can be repeated freely
// since it keeps no state of its own.
void RecordSheet::refresh()
{
    const bool idle = !model_ || isIdle(&model_->recorder());
    // Locks the controls from the count-in until the take ends, so the settings on show stay those
    // the sheet started with.
    group_->setEnabled(idle);
    discard_->setVisible(!idle);
    main_->setText(idle ? QStringLiteral("Record") : QStringLiteral("Stop"));
    // Dimmed only to look quiet: the rows stay editable without a count-in.
    const double dim = settings_.bars == 0 ? 0.4 : 1.0;
    for (QWidget *row : {tempoRow_, clickRow_})
        static_cast<QGraphicsOpacityEffect *>(row->graphicsEffect())->setOpacity(dim);
    bars_->refresh();
    tempo_->refresh();
    meter_->refresh();
    click_->refresh();
    playAlong_->refresh();
    // A new beats-per-bar value causes no recorder signal, so the status box is repainted from
    // here.
    status_->update();
}

void RecordSheet::refreshHelp()
{
    if (model_)
        help_->setText(RecordDisplay::help(model_->playhead()));
}

// An empty message clears the error: it hides the line and takes its gap back to 0, so the sheet
// keeps no blank strip.
void RecordSheet::setError(const QString &message)
{
    error_ = message;
    errorLine_->setText(message);
    errorLine_->setVisible(!message.isEmpty());
    // The line sits 10 px under the settings when shown.
    const int at = column_->indexOf(errorLine_) - 1;
    // If the error line were not in the column, indexOf() would give -1 and `at` -2, and the gap
    // is left alone. spacerItem() is null for anything but a spacer.
    if (QSpacerItem *gap = at >= 0 ? column_->itemAt(at)->spacerItem() : nullptr) {
        gap->changeSize(0, message.isEmpty() ? 0 : 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // changeSize() does not tell the layout, which would go on using its cached sizes without
        // this.
        column_->invalidate();
    }
}

// Decides by the recorder's phase at the moment of the press, not by the button's label. After a
// stop, a take begun in start() is delivered through the callback given there.
void RecordSheet::pressMain()
{
    if (!model_)
        return;
    if (isIdle(&model_->recorder()))
        start();
    else
        model_->recorder().stop();
}

void RecordSheet::start()
{
    // Clears the message of an earlier attempt, so an old error does not stand beside a running
    // take.
    setError(QString());
    // The callback can arrive after the sheet is destroyed; it holds this QPointer by value and
    // does nothing once the pointer is null.
    const QPointer<RecordSheet> self(this);
    // Failures come by two routes: an exception when the start itself fails, passed through
    // startFailure() for its advice on choosing an input, and later an error string in the
    // callback, shown as it is.
    try {
        model_->startRecording(settings_.recorder(), settings_.playAlong,
                               [self](const std::optional<Soundtrack> &take, const QString &error) {
                                   if (!self)
                                       return;
                                   // Closes through accept(), not reject(), because reject() would
                                   // run discard() first.
                                   if (take)
                                       self->accept();  // the take is already the soundtrack
                                   else
                                       self->setError(error);
                               });
    } catch (const ModelError &e) {
        setError(RecordDisplay::startFailure(e.message()));
    } catch (const std::exception &e) {
        // what() gives plain bytes, read here in the local 8-bit encoding; a ModelError already
        // carries a QString.
        setError(RecordDisplay::startFailure(QString::fromLocal8Bit(e.what())));
    }
}

// Also reached while idle, since Close goes through it, so cancel() is called without a look at
// the phase. The preview's suppression flag is lowered in either case.
void RecordSheet::discard()
{
    if (!model_)
        return;
    model_->recorder().cancel();
    model_->audio().suppressSoundtrack = false;
}

// QDialog sends the window's own close button here as well, so that way out also cancels a running
// take.
void RecordSheet::reject()
{
    discard();
    QDialog::reject();
}

void RecordSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Handled before QDialog sees the key, which would otherwise click the default button. Return
    // and the keypad's Enter are separate keys in Qt, so both are tested; the event stops here and
    // triggers one press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pressMain();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quorl
