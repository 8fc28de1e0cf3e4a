/*
 * Runs the artboard tools by name and compares the artboard info they return with the list, active
 * index, playhead and steps in the model. SetUp adds two artboards to the one the fixture starts
 * with, so the tests have an unplaced, a placed and again an unplaced artboard to refer to by name
 * or id. The tools that change several things do so one after another, each with its own step, and
 * an error in a later key does not take back the earlier ones. Several tables run on from row to
 * row, while others restore the document first.
 */
#include "edit_tools_test_support.h"

namespace quorl::test {
namespace {

// Three artboards, the first active: "Artboard 1" (white), "Second" (red, placed 4–8 s) and
// "Third" (blue); a 10 s document at 30 fps.
class ArtboardTools : public EditToolsFixture {
protected:
    // Only Second gets a span; the others stay off the timeline until a test places them. The
    // artboards are appended, so Second has index 1 and Third index 2.
    void SetUp() override
    {
        EditToolsFixture::SetUp();
        model.mutateDocument([](QuorlDocument &d) {
            Artboard second;
            second.name = QStringLiteral("Second");
            second.background = RGBA(1, 0, 0, 1);
            second.span = TimeSpan{4, 8};
            Artboard third;
            third.name = QStringLiteral("Third");
            third.background = RGBA(0, 0, 1, 1);
            d.artboards << second << third;
        });
    }
    QStringList boardNames() const
    {
        QStringList out;
        for (const Artboard &a : model.document().artboards)
            out << a.name;
        return out;
    }
    // An unknown name marks the test as failed without stopping it. The first artboard is then
    // returned, so that there is something valid to refer to. The reference points into the
    // document, so take what is needed from it before the next change.
    const Artboard &board(const QString &name) const
    {
        for (const Artboard &a : model.document().artboards)
            if (a.name == name)
                return a;
        ADD_FAILURE() << "no artboard " << name.toStdString();
        return model.document().artboards.first();
    }
    QString boardId(const QString &name) const { return uuidText(board(name).id); }
    static QStringList namesOf(const QJsonArray &infos)
    {
        QStringList out;
        for (const QJsonValue &v : infos)
            out << v.toObject().value(QStringLiteral("name")).toString();
        return out;
    }
};

TEST_F(ArtboardTools, ListArtboardsInListOrder)
{
    const QJsonArray infos = ok(QStringLiteral("list_artboards")).toArray();
    EXPECT_EQ(namesOf(infos), boardNames());
    EXPECT_TRUE(infos[0].toObject().value(QStringLiteral("active")).toBool());
    EXPECT_EQ(infos[1].toObject().value(QStringLiteral("span")).toObject().value(QStringLiteral("end")).toDouble(), 8);
    EXPECT_EQ(steps(), 0);
}

// A new artboard goes right after the active one, at index 2 here, and becomes active itself.
// Without a background it takes that of the active artboard, red, whereas an explicit null gives
// white. The default name counts on from the three that exist: "Artboard 4". References ignore
// case, so "second" finds Second.
TEST_F(ArtboardTools, AddArtboardAfterTheActiveOne)
{
    const struct {
        const char *args;
        QString name;
        RGBA background;
        qsizetype steps;
    } cases[] = {
        {"{}", QStringLiteral("Artboard 4"), RGBA(1, 0, 0, 1), 1},
        {R"({"name": "Intro", "background": null})", QStringLiteral("Intro"), RGBA(1, 1, 1, 1), 1},
        {R"({"duplicate_of": "second"})", QStringLiteral("Second copy"), RGBA(1, 0, 0, 1), 1},
        {R"({"duplicate_of": "second", "name": "Outro", "background": "#0000FF"})", QStringLiteral("Outro"),
         RGBA(0, 0, 1, 1), 2},
    };
    const QuorlDocument original = model.document();
    for (const auto &c : cases) {
        // Restores three artboards, with Second active, for each row. The step count is read after
        // this, so just the tool call is measured.
        model.setDocument(original);
        model.selectArtboard(1);
        const qsizetype before = steps();
        const QJsonObject info = ok(QStringLiteral("add_artboard"), args(c.args)).toObject();
        EXPECT_EQ(info.value(QStringLiteral("name")).toString(), c.name) << c.args;
        EXPECT_EQ(info.value(QStringLiteral("index")).toInt(), 2) << c.args;
        EXPECT_TRUE(info.value(QStringLiteral("active")).toBool()) << c.args;
        // Even a copy of Second, which is placed at 4–8 s, starts off the timeline.
        EXPECT_TRUE(info.value(QStringLiteral("span")).isNull()) << c.args;
        EXPECT_EQ(model.document().activeIndex, 2) << c.args;
        EXPECT_EQ(model.document().artboards[2].background, c.background) << c.args;
        // Renaming and recolouring a copy costs one step more than the plain copy, whereas a new
        // artboard gets its name and background within its single step.
        EXPECT_EQ(steps(), before + c.steps) << c.args;
    }
}

TEST_F(ArtboardTools, AddArtboardErrors)
{
    // An unknown reference is refused before anything is added, and the message lists the names
    // that would work.
    EXPECT_EQ(error(QStringLiteral("add_artboard"), args(R"({"duplicate_of": "Fourth"})")),
              QStringLiteral("No artboard Fourth. Artboards: Artboard 1, Second, Third."));
    EXPECT_EQ(steps(), 0);
    // A bad colour comes after the artboard was added: it stays, with the active one's background.
    EXPECT_EQ(error(QStringLiteral("add_artboard"), args(R"({"background": "#12"})")),
              QStringLiteral("Bad color #12; use #RRGGBB, #RRGGBBAA, rgb(0-255, 0-255, 0-255) or hsb(0-360, 0-100, "
                             "0-100), with optional alpha."));
    EXPECT_EQ(boardNames(), QStringList({QStringLiteral("Artboard 1"), QStringLiteral("Artboard 4"),
                                         QStringLiteral("Second"), QStringLiteral("Third")}));
    EXPECT_EQ(steps(), 1);

    // At the most artboards a document holds, neither a new one nor a copy.
    model.mutateDocument([](QuorlDocument &d) { d.artboards.resize(QuorlDocument::maxArtboards); });
    for (const char *json : {"{}", R"({"duplicate_of": "Second"})"}) {
        EXPECT_EQ(error(QStringLiteral("add_artboard"), args(json)),
                  QStringLiteral("Can't add an artboard: a document holds at most 1,000 artboards."));
    }
    EXPECT_EQ(model.document().artboards.size(), QuorlDocument::maxArtboards);
}

// Selecting a placed artboard moves the playhead only if it lies outside the span: from 1 it jumps
// to the start at 4, while 5 is within 4–8 and stays. Selecting is no step.
TEST_F(ArtboardTools, SelectArtboardMovesThePlayheadIntoItsSpan)
{
    const struct {
        double playhead;
        double after;
    } cases[] = {{1, 4}, {5, 5}};
    for (const auto &c : cases) {
        // Goes back to the first artboard before seeking, so that the tool call really switches
        // artboards in both rows.
        model.selectArtboard(0);
        model.seek(c.playhead);
        const QJsonObject info = ok(QStringLiteral("select_artboard"), args(R"({"artboard": "Second"})")).toObject();
        EXPECT_EQ(info.value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
        EXPECT_TRUE(info.value(QStringLiteral("active")).toBool());
        EXPECT_EQ(model.playhead(), c.after);
    }
    // The same argument also takes an id instead of a name.
    ok(QStringLiteral("select_artboard"), args(QStringLiteral(R"({"artboard": "%1"})").arg(boardId(QStringLiteral("Third")))));
    EXPECT_EQ(model.document().activeIndex, 2);
    EXPECT_EQ(steps(), 0);
    // An empty reference is treated like a missing one, not looked up as a name.
    EXPECT_EQ(error(QStringLiteral("select_artboard"), args(R"({"artboard": ""})")),
              QStringLiteral("artboard is required (string)."));
}

// Every place moved is a step of its own, and the rows run on from each other. -3 is limited to 0,
// two places from the end, so two steps. 1.9 is cut to 1, not rounded to 2, and 1e300 is limited
// to the last index. The string "2" is accepted, but Third is already there, so nothing is
// recorded.
TEST_F(ArtboardTools, UpdateArtboardMovesOnePlaceAtATime)
{
    const struct {
        const char *index;
        QStringList order;
        qsizetype steps;
    } cases[] = {
        {"-3", {"Third", "Artboard 1", "Second"}, 2},
        {"1.9", {"Artboard 1", "Third", "Second"}, 1},
        {"1e300", {"Artboard 1", "Second", "Third"}, 1},
        {"\"2\"", {"Artboard 1", "Second", "Third"}, 0},
    };
    for (const auto &c : cases) {
        const qsizetype before = steps();
        const QJsonObject info =
            ok(QStringLiteral("update_artboard"),
               args(QStringLiteral(R"({"artboard": "Third", "index": %1})").arg(QString::fromUtf8(c.index))))
                .toObject();
        EXPECT_EQ(boardNames(), c.order) << c.index;
        EXPECT_EQ(info.value(QStringLiteral("index")).toInt(), c.order.indexOf(QStringLiteral("Third"))) << c.index;
        EXPECT_EQ(steps(), before + c.steps) << c.index;
    }
    // The active artboard stays active wherever it moves.
    EXPECT_EQ(model.document().activeArtboard().name, QStringLiteral("Artboard 1"));
}

// The rows build on each other. An end alone does nothing for an artboard without a span. For
// Second, which starts at 4, an end of 1 lies before the start and is raised to one frame after
// it, 4 + 1/30. Third placed at 0 ends at 1 because the row before moved Second there. Removing
// wins over a start and end in the same call.
TEST_F(ArtboardTools, UpdateArtboardSpans)
{
    const struct {
        const char *board;
        const char *keys;
        std::optional<TimeSpan> span;
        qsizetype steps;
    } cases[] = {
        {"Third", R"("end": 3)", std::nullopt, 0},
        {"Second", R"("end": 1)", TimeSpan{4, 4 + 1.0 / 30}, 1},
        {"Second", R"("start": 1, "end": 2.5)", TimeSpan{1, 2.5}, 1},
        // At a start without an end: up to the next placed artboard's start.
        {"Third", R"("start": 0)", TimeSpan{0, 1}, 1},
        {"Second", R"("remove_from_timeline": true, "start": 1, "end": 2)", std::nullopt, 1},
    };
    // 7 is a moment that none of the rows uses, so a playhead left at a start or end would show.
    model.seek(7);
    for (const auto &c : cases) {
        const qsizetype before = steps();
        const QJsonObject info = ok(QStringLiteral("update_artboard"),
                                    args(QStringLiteral(R"({"artboard": "%1", %2})")
                                             .arg(QString::fromUtf8(c.board), QString::fromUtf8(c.keys))))
                                     .toObject();
        const std::optional<TimeSpan> span = board(QString::fromUtf8(c.board)).span;
        // Stops the test on a mismatch, since the checks below read the expected span as soon as
        // the actual one exists.
        ASSERT_EQ(span.has_value(), c.span.has_value()) << c.keys;
        if (span) {
            EXPECT_DOUBLE_EQ(span->start, c.span->start) << c.keys;
            EXPECT_DOUBLE_EQ(span->end, c.span->end) << c.keys;
        }
        EXPECT_EQ(info.value(QStringLiteral("span")).isNull(), !c.span) << c.keys;
        EXPECT_EQ(steps(), before + c.steps) << c.keys;
        EXPECT_EQ(model.playhead(), 7) << c.keys;  // placing puts the playhead back
    }
}

// Name and background are applied first, as two steps, and both stay when the timing or index is
// refused. When start and end are given together, an end that isn't later is an error; it is not
// raised to one frame as an end on its own is.
TEST_F(ArtboardTools, UpdateArtboardKeepsEarlierChangesWhenALaterKeyFails)
{
    const struct {
        const char *keys;
        const char *message;
    } cases[] = {
        {R"("name": "Renamed", "background": "#00FF00", "start": 2, "end": 2)", "end must be after start."},
        {R"("name": "Renamed", "background": "#00FF00", "index": "first")", "index must be a number."},
        {R"("name": "Renamed", "background": "#00FF00", "start": "x")", "start must be a number."},
        {R"("name": "Renamed", "background": "#00FF00", "end": [])", "end must be a number."},
    };
    const QuorlDocument original = model.document();
    for (const auto &c : cases) {
        model.setDocument(original);
        const qsizetype before = steps();
        EXPECT_EQ(error(QStringLiteral("update_artboard"),
                        args(QStringLiteral(R"({"artboard": "Second", %1})").arg(QString::fromUtf8(c.keys)))),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(model.document().artboards[1].name, QStringLiteral("Renamed")) << c.keys;
        EXPECT_EQ(model.document().artboards[1].background, RGBA(0, 1, 0, 1)) << c.keys;
        EXPECT_EQ(steps(), before + 2) << c.keys;
    }
    // The document still holds the outcome of the last row, which is why the list of names says
    // Renamed and not Second.
    EXPECT_EQ(error(QStringLiteral("update_artboard"), args(R"({"artboard": "Nope", "name": "X"})")),
              QStringLiteral("No artboard Nope. Artboards: Artboard 1, Renamed, Third."));
    EXPECT_EQ(error(QStringLiteral("update_artboard"), args(R"({"name": "X"})")),
              QStringLiteral("artboard is required (string)."));
}

TEST_F(ArtboardTools, DeleteArtboard)
{
    const QJsonArray rest = ok(QStringLiteral("delete_artboard"), args(R"({"artboard": "SECOND"})")).toArray();
    EXPECT_EQ(namesOf(rest), QStringList({QStringLiteral("Artboard 1"), QStringLiteral("Third")}));
    EXPECT_EQ(steps(), 1);
    // Two artboards are left at this point, so the missing argument itself is reported. Once just
    // one is left, the same call gets the other message below.
    EXPECT_EQ(error(QStringLiteral("delete_artboard"), {}), QStringLiteral("artboard is required (string)."));
    ok(QStringLiteral("delete_artboard"), args(R"({"artboard": "Third"})"));
    // The last artboard stays, whatever the reference names.
    for (const char *json : {R"({"artboard": "Artboard 1"})", R"({"artboard": "Nothing"})", "{}"})
        EXPECT_EQ(error(QStringLiteral("delete_artboard"), args(json)),
                  QStringLiteral("A document needs at least one artboard."));
    EXPECT_EQ(steps(), 2);
}

// The 10 s at 30 fps are 300 frames, so each of the three artboards gets 100 frames, or 100/30 s,
// in list order. The span of 4–8 s that Second had is replaced, and the last one ends with the
// document at 10. All three are placed in one step.
TEST_F(ArtboardTools, SequenceArtboardsEndToEnd)
{
    const QJsonArray infos = ok(QStringLiteral("sequence_artboards")).toArray();
    ASSERT_EQ(infos.size(), 3);
    const double s = 100.0 / 30;
    const double expected[][2] = {{0, s}, {s, 2 * s}, {2 * s, 10}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject span = infos[i].toObject().value(QStringLiteral("span")).toObject();
        EXPECT_NEAR(span.value(QStringLiteral("start")).toDouble(), expected[i][0], 1e-9);
        EXPECT_NEAR(span.value(QStringLiteral("end")).toDouble(), expected[i][1], 1e-9);
    }
    EXPECT_EQ(steps(), 1);
}

}  // namespace
}  // namespace quorl::test
