#include "gesture_property.h"

#include "model/document_stream.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace quorl::test::gestures {

namespace {

quint64 environmentNumber(const char *name, quint64 fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const quint64 n = value.toULongLong(&ok);
    return ok ? n : fallback;
}

bool looksLikeID(const QString &s)
{
    return s.size() == 36 && s[8] == u'-' && s[13] == u'-' && s[18] == u'-' && s[23] == u'-';
}

// Numbers within rounding, ids alike (each run lays its own), everything else exactly.
std::optional<std::string> jsonDifference(const QJsonValue &a, const QJsonValue &b, const std::string &at)
{
    if (a.type() != b.type())
        return at + ": of another kind";
    switch (a.type()) {
    case QJsonValue::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        if (std::fabs(x - y) <= 1e-9 + 1e-6 * std::max(std::fabs(x), std::fabs(y)))
            return std::nullopt;
        return at + ": " + std::to_string(x) + " against " + std::to_string(y);
    }
    case QJsonValue::String: {
        const QString x = a.toString(), y = b.toString();
        if (x == y || (looksLikeID(x) && looksLikeID(y)))
            return std::nullopt;
        return at + ": \"" + x.left(60).toStdString() + "\" against \"" + y.left(60).toStdString() + "\"";
    }
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return at + ": " + std::to_string(x.size()) + " items against " + std::to_string(y.size());
        for (qsizetype i = 0; i < x.size(); ++i)
            if (std::optional<std::string> d = jsonDifference(x[i], y[i], at + "[" + std::to_string(i) + "]"))
                return d;
        return std::nullopt;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.keys() != y.keys())
            return at + ": keys " + x.keys().join(u',').toStdString() + " against " + y.keys().join(u',').toStdString();
        const QString name = x.value(QStringLiteral("name")).toString();
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            const std::string here = at + "." + it.key().toStdString() + (name.isEmpty() ? "" : "(" + name.toStdString() + ")");
            if (std::optional<std::string> d = jsonDifference(it.value(), y.value(it.key()), here))
                return d;
        }
        return std::nullopt;
    }
    default:
        return a == b ? std::nullopt : std::optional(at + ": differs");
    }
}

QString idText(const QUuid &id) { return GestureTable::text(id); }

}  // namespace

Seeds seedsFromEnvironment()
{
    Seeds s;
    s.first = environmentNumber("QUORL_GESTURE_SEED", s.first);
    s.count = int(std::clamp<quint64>(environmentNumber("QUORL_GESTURE_SEQUENCES", quint64(s.count)), 0, 1000000));
    return s;
}

std::vector<Cell> propertyCells(const QList<Row> &rows)
{
    std::vector<Cell> out;
    for (int r = 0; r < int(rows.size()); ++r)
        out.push_back(Cell{&rows, r, 0});
    return out;
}

std::string rowName(const ::testing::TestParamInfo<Cell> &info) { return (*info.param.rows)[info.param.row].name; }

std::string Sequence::show() const
{
    std::ostringstream out;
    if (playing)
        out << "playing; ";
    out << "before the press:";
    for (const AgentCall &c : before)
        out << " " << c.what << ";";
    for (qsizetype k = 0; k < after.size(); ++k) {
        if (after[k].isEmpty())
            continue;
        out << " after step " << k + 1 << ":";
        for (const AgentCall &c : after[k])
            out << " " << c.what << ";";
    }
    return out.str();
}

Sequence GestureProperty::draw(quint64 seed) const
{
    const Row &r = row();
    const CallPool p = pool(r);
    std::mt19937_64 rng(seed * 1000003u + quint64(GetParam().row) * 7919u + 17u);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const auto number = [&](double lo, double hi) { return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 4) / 4; };
    const bool grabs = !r.subject.isEmpty();

    // The grabbed layer, its group and its neighbours, each edited in some way. Every value set is
    // one no call of the sequence set before, nor the layers' own, so no call changes nothing.
    int serial = 0;
    bool editedGrabbed = false;  // the last edit drawn was of the grabbed layer
    const auto edit = [&]() -> AgentCall {
        ++serial;
        editedGrabbed = false;
        if (p.own && chance(0.5))
            return p.own(serial, rng);
        if (p.editsDriven && grabs && p.editsGrabbed && !r.keyed.isEmpty() && chance(0.5)) {
            editedGrabbed = true;
            // What the row drives, to a value of its own kind that no call set before.
            const auto varied = [&](const QJsonValue &v) -> QJsonValue {
                if (v.isString())
                    return QColor::fromHsv((serial * 53) % 360, 180, 200).name();
                if (v.isArray()) {
                    QJsonArray out;
                    for (const QJsonValue &x : v.toArray())
                        out.append(x.toDouble() * (1 - 0.03 * serial));
                    return out;
                }
                return v.toDouble() * (1 - 0.03 * serial);
            };
            const QJsonValue value = varied(r.keyedValue);
            const QJsonObject change{{r.keyed, value}};
            const std::string what = r.keyed.toStdString() + " " + QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
            return AgentCall{"update_layer grabbed " + what, [change](GestureTable &t) {
                                 QJsonObject args = change;
                                 args.insert(QStringLiteral("id"), idText(t.subject()));
                                 t.tool(QStringLiteral("update_layer"), args);
                             }};
        }
        // K is made by a step the calls may undo: it is filled only where it is there.
        QList<QString> whom{QStringLiteral("S")};
        if (grabs && p.editsGrabbed)
            whom << QStringLiteral("grabbed") << QStringLiteral("grabbed") << QStringLiteral("L");
        const QString who = whom[pick(int(whom.size()))];
        editedGrabbed = who == u"grabbed";
        QJsonObject change;
        std::string what;
        switch (pick(4)) {
        case 0: {
            const double dx = number(-40, 40), dy = number(-40, 40) + (serial % 2 ? 0.5 : -0.5);
            change.insert(QStringLiteral("move_by"), QJsonArray{dx, dy});
            what = "move_by " + std::to_string(dx) + "," + std::to_string(dy);
            break;
        }
        case 1: {
            const double v = 0.9 - 0.03 * serial;
            change.insert(QStringLiteral("opacity"), v);
            what = "opacity " + std::to_string(v);
            break;
        }
        case 2: {
            const double v = (chance(0.5) ? -1 : 1) * (3.0 * serial + number(0, 2));
            change.insert(QStringLiteral("rotation"), v);
            what = "rotation " + std::to_string(v);
            break;
        }
        default: {
            const double v = (chance(0.5) ? 1.0 : 0.5) + 0.04 * serial;
            change.insert(QStringLiteral("scale"), v);
            what = "scale " + std::to_string(v);
            break;
        }
        }
        return AgentCall{"update_layer " + who.toStdString() + " " + what, [who, change](GestureTable &t) {
                             QJsonObject args = change;
                             args.insert(QStringLiteral("id"), idText(who == u"grabbed" ? t.subject() : t.id(who)));
                             t.tool(QStringLiteral("update_layer"), args);
                         }};
    };
    const auto historyCall = [&]() -> AgentCall {
        const bool undo = chance(0.55);
        const int steps = chance(0.25) ? 2 : 1;
        const QString name = undo ? QStringLiteral("undo") : QStringLiteral("redo");
        return AgentCall{name.toStdString() + (steps > 1 ? " 2" : ""), [name, steps](GestureTable &t) {
                             t.tool(name, steps > 1 ? QJsonObject{{"steps", steps}} : QJsonObject{});
                         }};
    };
    const auto read = [&]() -> AgentCall {
        switch (pick(3)) {
        case 0:
            return AgentCall{"get_document", [](GestureTable &t) { t.tool(QStringLiteral("get_document")); }};
        case 1:
            return AgentCall{"list_artboards", [](GestureTable &t) { t.tool(QStringLiteral("list_artboards")); }};
        default:
            return AgentCall{"get_layer S", [](GestureTable &t) { t.tool(QStringLiteral("get_layer"), {{"id", idText(t.id("S"))}}); }};
        }
    };
    // A small picture placed: its read is waited for, and it lands as a step of its own.
    const auto wait = [&]() -> AgentCall {
        const double x = number(p.placedWithin.left(), p.placedWithin.right()), y = number(p.placedWithin.top(), p.placedWithin.bottom());
        return AgentCall{"place_media " + std::to_string(x) + "," + std::to_string(y), [x, y](GestureTable &t) {
                             const QString file = t.path(QStringLiteral("placed.png"));
                             if (!QFileInfo::exists(file)) {
                                 QImage image(24, 16, QImage::Format_RGBA8888);
                                 image.fill(QColor(40, 160, 90));
                                 image.save(file);
                             }
                             t.tool(QStringLiteral("place_media"), {{"path", file}, {"x", x}, {"y", y}});
                         }};
    };
    const auto ending = [&]() -> AgentCall {
        QList<AgentCall> calls;
        if (p.anotherArtboard)
            calls << AgentCall{"select_artboard B", [](GestureTable &t) { t.tool(QStringLiteral("select_artboard"), {{"artboard", "B"}}); },
                               p.anotherArtboardEnds};
        if (grabs && p.editsGrabbed && p.deletesGrabbed) {
            calls << AgentCall{"delete the grabbed layer",
                               [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.subject()})}}); }, true,
                               true};
            calls << AgentCall{"delete L", [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                               true, true};
        }
        calls << p.endings;
        return calls.isEmpty() ? edit() : calls[pick(int(calls.size()))];
    };

    Sequence s;
    if (p.plays)
        s.playing = chance(0.4);
    // The agent sends the playhead elsewhere: only the playhead, where no artboard is sequenced.
    const auto sendPlayhead = [&]() -> AgentCall {
        double time = number(0, 8);
        if (r.pressedAt && time == *r.pressedAt)
            time += 0.25;
        return AgentCall{"set_view time " + std::to_string(time),
                         [time](GestureTable &t) { t.tool(QStringLiteral("set_view"), {{"time", time}}); }, false, false, true};
    };
    const bool sendsPlayhead = p.view && !s.playing && !r.showsSequenced;
    // Most often where the gesture's steps carry the playhead themselves.
    const double sendsPlayheadChance = r.seeksPlayhead ? 0.35 : 0.2;
    // A history for undo and redo to walk: edits, some of them undone.
    const int edits = pick(4);
    for (int i = 0; i < edits; ++i)
        s.before << edit();
    if (p.history && edits > 0 && chance(0.5))
        s.before << AgentCall{"undo", [](GestureTable &t) { t.tool(QStringLiteral("undo")); }};
    s.after.resize(steps);
    bool ended = false;
    // Calls come after the first step, once the gesture holds something.
    for (int k = 1; k < steps && !ended; ++k) {
        if (!chance(0.45))
            continue;
        const int n = 1 + (chance(0.3) ? 1 : 0);
        for (int i = 0; i < n && !ended; ++i) {
            if (sendsPlayhead && chance(sendsPlayheadChance)) {
                s.after[k] << sendPlayhead();
                continue;
            }
            editedGrabbed = false;
            const int kind = pick(10);
            AgentCall c = kind < 3                 ? edit()
                : kind < 6 && p.history            ? historyCall()
                : kind == 6                        ? read()
                : kind == 7                        ? wait()
                : kind == 8 && p.ends && chance(0.4) ? ending()
                                                   : edit();
            ended = c.ends;
            s.after[k] << c;
            // The agent takes its edit of the grabbed layer back at once, and gives it again.
            if (p.undoesEdits && p.history && editedGrabbed && !ended && chance(0.7)) {
                s.after[k] << AgentCall{"undo", [](GestureTable &t) { t.tool(QStringLiteral("undo")); }};
                if (chance(0.6))
                    s.after[k] << AgentCall{"redo", [](GestureTable &t) { t.tool(QStringLiteral("redo")); }};
            }
        }
    }
    return s;
}

void GestureProperty::perform(const AgentCall &call)
{
    call.perform(*this);
    settle();
}

void GestureProperty::seekTo(double playhead)
{
    // Only where it differs: a seek shows the artboard spanning the playhead.
    if (std::fabs(model().playhead() - playhead) > 1e-9) {
        model().seek(playhead);
        settle();
    }
}

void GestureProperty::performAt(const AgentCall &call, double playhead)
{
    seekTo(playhead);
    perform(call);
}

void GestureProperty::startPlaying(const Sequence &sequence)
{
    if (!sequence.playing || model().isPlaying())
        return;
    if (!heldHost)
        heldHost = 100;
    model().togglePlay();
    settle();
}

void GestureProperty::stepClocks()
{
    wall += pace;
    // Played exactly as far as the person's step took, whenever the timer would have ticked.
    if (heldHost && model().isPlaying()) {
        *heldHost += pace;
        model().tick();
    }
}

GestureProperty::View GestureProperty::view()
{
    View v;
    v.playhead = model().playhead();
    for (const QUuid &id : model().selection()) {
        const std::optional<Layer> l = find(model().document(), id);
        v.selection << (l ? (*l)->name : QStringLiteral("(absent)"));
    }
    v.selection.sort();
    return v;
}

void GestureProperty::runWith(const Sequence &sequence, QList<QPointF> *aimed)
{
    lay();
    startPlaying(sequence);
    callPlayheads_.clear();
    for (const AgentCall &c : sequence.before) {
        callPlayheads_ << model().playhead();
        perform(c);
    }
    const Row &r = row();
    pressPlayhead_ = model().playhead();
    r.press(*this);
    pressSelection_ = view().selection;
    for (int k = 1; k <= steps; ++k) {
        stepClocks();
        r.step(*this, k);
        if (aimed)
            aimed->append(pointer);
        for (const AgentCall &c : sequence.after.value(k - 1)) {
            callPlayheads_ << model().playhead();
            perform(c);
        }
    }
    r.release(*this);
    settle();
}

void GestureProperty::runOracle(const Sequence &sequence, const QList<QPointF> &aimed)
{
    const bool comparesView = pool(row()).view;
    lay();
    startPlaying(sequence);
    qsizetype call = 0;
    const auto playheadOf = [&] { return callPlayheads_.value(call++, pressPlayhead_); };
    for (const AgentCall &c : sequence.before)
        performAt(c, playheadOf());
    // The press began anew what a keyed call joins: one made during the gesture never joins one
    // made before it.
    pause(EditorModel::undoMergeWindow);
    // The calls meet the selection the run's press left, as in the run.
    QSet<QUuid> selectionMet;
    if (comparesView) {
        for (const QString &name : pressSelection_)
            if (const std::optional<QUuid> id = named(model().document(), name))
                selectionMet.insert(*id);
        model().setSelection(selectionMet, selectionMet.isEmpty() ? std::nullopt : std::optional(*selectionMet.cbegin()));
        settle();
    }
    // The calls up to the one that ends the gesture, made first; then the gesture as far as it
    // went, let go, unless that call took away what it grabbed; then the rest. A document that
    // plays plays on meanwhile, and the rest come where the run made them as it played.
    int endsAfter = steps;
    bool gone = false;
    struct Later {
        AgentCall call;
        double at;
        int step;
    };
    QList<Later> later;
    for (int k = 1; k <= steps; ++k)
        for (const AgentCall &c : sequence.after.value(k - 1)) {
            const double at = playheadOf();
            if (endsAfter < steps || c.ends || (c.sendsPlayhead && k == steps)) {
                if (c.ends && endsAfter == steps) {
                    endsAfter = k;
                    gone = c.takesGrabbed;
                }
                later << Later{c, at, k};
                continue;
            }
            performAt(c, at);
        }
    const Row &r = row();
    // A row whose steps seek the playhead seeks it with the pointer to the release, whatever ended
    // its gesture (a key's drag whose key went), which the oracle, let go at the call that ended
    // it, cannot. An artboard's bar leaves the playhead at the span's start its last step sought
    // when a call after that step shifts the span, where the oracle's last step seeks the span as
    // the call left it.
    const bool calledAfterLastStep = std::any_of(sequence.after.value(steps - 1).cbegin(), sequence.after.value(steps - 1).cend(),
                                                 [](const AgentCall &c) { return !c.sendsPlayhead; });
    playheadCompared_ = !r.seeksPlayhead || (endsAfter == steps && !(r.showsSequenced && calledAfterLastStep));
    // Where the calls left the playhead and the selection, which the person pressing sets as the
    // run's press found them: where the gesture leaves them so, they come back as the calls left them.
    const double playheadLeft = model().playhead();
    const QSet<QUuid> selectionLeft = model().selection();
    const std::optional<QUuid> primaryLeft = model().primaryID();
    QSet<QUuid> selectedToPress;
    if (!gone) {
        seekTo(pressPlayhead_);
        beforeOraclePress();
        r.press(*this);
        selectedToPress = model().selection();
    }
    const bool plays = sequence.playing;
    for (int k = 1; k <= steps; ++k) {
        const bool held = !gone && k <= endsAfter;
        if (held) {
            stepClocks();
            if (r.aimsAtPointer)
                moveTo(aimed.value(k - 1));
            else
                r.step(*this, k);
            // The run's calls come after its first step: what that step chose (an Alt-copy selects
            // its copies) the gesture chose before any of them.
            if (k == 1)
                selectedToPress = model().selection();
        } else if (plays) {
            stepClocks();
        }
        if (held && k == endsAfter) {
            r.release(*this);
            settle();
            if (comparesView && !plays && std::fabs(model().playhead() - pressPlayhead_) < 1e-9)
                seekTo(playheadLeft);
            // Where a call chose another selection, and the gesture left the one it chose.
            if (comparesView && selectionLeft != selectionMet && model().selection() == selectedToPress) {
                model().setSelection(selectionLeft, primaryLeft);
                settle();
            }
        }
        if (plays)
            for (const Later &l : later)
                if (l.step == k)
                    performAt(l.call, l.at);
    }
    if (!plays)
        for (const Later &l : later)
            performAt(l.call, l.at);
}

void GestureProperty::beforeOraclePress()
{
    // A control shows the selected layer's values, and a canvas drag moves the selection: the
    // person selects the layer again before pressing, as the run's press found it selected,
    // whatever the calls selected meanwhile (a picture placed is selected as it lands).
    const QUuid grabbed = subject();
    if (!row().subject.isEmpty() && find(model().document(), grabbed)) {
        model().select(std::optional<QUuid>(grabbed), false);
        settle();
    }
}

GestureProperty::History GestureProperty::history()
{
    History h;
    h.states = line();
    h.at = model().undoStack().size();
    return h;
}

std::optional<std::string> GestureProperty::difference(const QuorlDocument &a, const QuorlDocument &b)
{
    if (a == b)
        return std::nullopt;
    const QJsonDocument x = QJsonDocument::fromJson(document_file::writeThroughTree(a)), y = QJsonDocument::fromJson(document_file::writeThroughTree(b));
    return jsonDifference(x.object(), y.object(), "document");
}

bool GestureProperty::holds(const Sequence &sequence, const std::string &what)
{
    bool ok = true;
    const auto fail = [&](const std::string &why) {
        ADD_FAILURE() << what << ": " << why << "\n  sequence: " << sequence.show();
        ok = false;
    };
    const bool comparesView = pool(row()).view;
    const auto stopPlaying = [this] {
        if (model().isPlaying()) {
            model().togglePlay();
            settle();
        }
    };
    QList<QPointF> aimed;
    runWith(sequence, &aimed);
    const View runView = view();
    stopPlaying();
    const History run = history();
    // The history walked back to its start and forth to its end gives the states it holds.
    for (qsizetype i = run.at; i-- > 0 && ok;) {
        model().undo();
        if (const std::optional<std::string> d = difference(model().document(), run.states[i]))
            fail("undone to state " + std::to_string(i) + ", not the state held there: " + *d);
    }
    for (qsizetype i = 1; i < run.states.size() && ok; ++i) {
        model().redo();
        if (const std::optional<std::string> d = difference(model().document(), run.states[i]))
            fail("redone to state " + std::to_string(i) + ", not the state held there: " + *d);
    }
    runOracle(sequence, aimed);
    const View oracleView = view();
    stopPlaying();
    if (comparesView) {
        if (playheadCompared_ && std::fabs(runView.playhead - oracleView.playhead) > 1e-9)
            fail("the playhead ends at " + std::to_string(runView.playhead) + ", the oracle's at " + std::to_string(oracleView.playhead));
        if (runView.selection != oracleView.selection)
            fail("the selection ends as " + runView.selection.join(u',').toStdString() + ", the oracle's as "
                 + oracleView.selection.join(u',').toStdString());
    }
    const History oracle = history();
    if (run.states.size() != oracle.states.size() || run.at != oracle.at) {
        fail("the history holds " + std::to_string(run.states.size()) + " states, at " + std::to_string(run.at) + ", the oracle's "
             + std::to_string(oracle.states.size()) + ", at " + std::to_string(oracle.at));
        // Where they part, for the reading.
        for (qsizetype i = 0; i < std::min(run.states.size(), oracle.states.size()); ++i)
            if (const std::optional<std::string> d = difference(run.states[i], oracle.states[i])) {
                fail("state " + std::to_string(i) + " differs first: " + *d);
                break;
            }
        return false;
    }
    if (const std::optional<std::string> d = difference(run.states[run.at], oracle.states[oracle.at]))
        fail("the end differs from the oracle's: " + *d);
    for (qsizetype i = 0; i < run.states.size() && ok; ++i)
        if (const std::optional<std::string> d = difference(run.states[i], oracle.states[i]))
            fail("state " + std::to_string(i) + " of " + std::to_string(run.states.size() - 1) + " differs: " + *d);
    return ok;
}

void GestureProperty::checkProperty()
{
    const Row &r = row();
    for (const LeftOut &l : leftOut())
        if (QLatin1String(l.row) == QLatin1String(r.name))
            GTEST_SKIP() << l.why;
    model().setSnapping(false);
    exactPointer = true;
    Seeds seeds = seedsFromEnvironment();
    if (pool(r).sequences > 0 && !qEnvironmentVariableIsSet("QUORL_GESTURE_SEQUENCES"))
        seeds.count = pool(r).sequences;
    int passed = 0;
    for (int i = 0; i < seeds.count; ++i) {
        const quint64 seed = seeds.first + quint64(i);
        const Sequence s = draw(seed);
        if (holds(s, std::string(r.name) + ", seed " + std::to_string(seed)))
            ++passed;
    }
    std::cout << "[ property ] " << r.name << ": " << passed << " of " << seeds.count << " sequences held (seeds " << seeds.first << "–"
              << seeds.first + quint64(std::max(0, seeds.count - 1)) << ")\n";
}

}  // namespace quorl::test::gestures
