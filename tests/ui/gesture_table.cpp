#include "gesture_table.h"

namespace quorl::test::gestures {

// ---- for rows ------------------------------------------------------------------------------------------

QPointF centreOf(GestureTable &t, const QString &name)
{
    const std::optional<QRectF> b = t.model().document().worldBounds(t.id(name), pressTime, false);
    return b ? b->center() : QPointF();
}

QPointF cornerOf(GestureTable &t, int handle)
{
    const std::optional<SelectionFrame> f = t.model().selectionFrame();
    return f ? f->transform.map(frameHandle(f->rect, handle)) : QPointF();
}

Row dragRow(const char *name, std::optional<Tool> tool, QString subject, std::function<QPointF(GestureTable &)> from, QPointF by,
            std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed, Qt::KeyboardModifiers pressMods,
            Qt::KeyboardModifiers moveMods)
{
    auto start = std::make_shared<QPointF>();
    return Row{
        name, tool, subject,
        [=](GestureTable &t) {
            *start = from(t);
            t.press(*start, pressMods);
        },
        [=](GestureTable &t, int k) { t.moveTo(*start + by * k / double(steps), moveMods); },
        [=](GestureTable &t) { t.release(t.pointer, moveMods); },
        [=](GestureTable &t) {
            t.key(Qt::Key_Escape);
            t.release(t.pointer, moveMods);
        },
        grabbed};
}

Print nodesOfSubject(const GestureTable &t, const QuorlDocument &d) { return GestureTable::nodesOf(d, t.subject()); }

Print madeNamed(const QuorlDocument &d, const QString &name)
{
    for (const QuorlDocument &one : GestureTable::eachArtboard(d))
        for (const Layer &l : one.allLayers())
            if (l->name.startsWith(name))
                return GestureTable::nodesOf(d, l->id);
    return {};
}

// ---- the columns ---------------------------------------------------------------------------------------

namespace {

std::optional<QString> needsSubject(const Row &r)
{
    if (r.subject.isEmpty())
        return r.noLayer.isEmpty() ? QStringLiteral("the path is drawn off the document until it is finished: there is no layer for the change to act on")
                                   : r.noLayer;
    return std::nullopt;
}
std::optional<QString> always(const Row &) { return std::nullopt; }
Landing full(const Row &) { return Landing::full; }
Landing cut(const Row &) { return Landing::cut; }
Landing gone(const Row &) { return Landing::gone; }
void nothingToKeep(GestureTable &, const Row &) {}

// The person's middle or right button pressed, moved three times and let go at the pointer.
void otherButton(GestureTable &t, Qt::MouseButton button)
{
    const QPointF at = t.pointer;
    t.press(at, {}, button);
    for (int i = 1; i <= 3; ++i)
        t.moveTo(at + QPointF(6 * i, 4 * i));
    t.release(at + QPointF(18, 12), {}, button);
    t.moveTo(at);
}

}  // namespace

const QList<Column> &columns()
{
    static const QList<Column> table = [] {
        QList<Column> out;
        // The gesture writes over what the agent set of what it drives: its steps follow the pointer,
        // Escape puts back what the press found (a stroke, drawn off the document, lies over it).
        out << Column{"AgentSameProperty", [](GestureTable &t) { t.row().agentSame(t); },
                      [](const Row &r) -> std::optional<QString> {
                          if (const std::optional<QString> why = needsSubject(r))
                              return why;
                          if (!r.agentSame)
                              return QStringLiteral("no tool of the agent sets what this gesture drives");
                          return std::nullopt;
                      },
                      [](const Row &r) { return r.overAgentSame; }, nothingToKeep};
        // Opacity, or a turn for a row that drives the opacity itself.
        out << Column{"AgentOtherProperty",
                      [](GestureTable &t) {
                          const bool turn = t.row().drivesOpacity;
                          t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.subject())},
                                                                   {turn ? "rotation" : "opacity", turn ? 30 : 0.5}});
                      },
                      needsSubject, full,
                      [](GestureTable &t, const Row &r) {
                          // On a copy an Alt-drag made, the edit goes with the copy when Escape takes it back.
                          const std::optional<Layer> l = GestureTable::find(t.model().document(), t.subject());
                          if (!l)
                              EXPECT_TRUE(t.madeCopy) << "the layer went";
                          else if (r.drivesOpacity)
                              EXPECT_DOUBLE_EQ((*l)->transform.rotation.value(pressTime), 30) << "the agent's turn";
                          else
                              EXPECT_DOUBLE_EQ((*l)->opacity.value(pressTime), 0.5) << "the agent's opacity";
                      }};
        out << Column{"AgentOtherLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.id("S"))}, {"opacity", 0.5}}); },
                      always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_DOUBLE_EQ((*GestureTable::find(t.model().document(), t.id("S")))->opacity.value(pressTime), 0.5);
                      },
                      {QStringLiteral("S")}};
        out << Column{"DeleteLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsSubject, gone,
                      [](GestureTable &t, const Row &) { EXPECT_FALSE(GestureTable::find(t.model().document(), t.subject())) << "deleted"; }};
        out << Column{"DeleteParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, gone,
                      [](GestureTable &t, const Row &) { EXPECT_FALSE(GestureTable::find(t.model().document(), t.id("L"))) << "deleted"; },
                      {QStringLiteral("R"), QStringLiteral("T"), QStringLiteral("P")}};
        out << Column{"DuplicateLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("duplicate_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          int copies = 0;
                          for (const Layer &l : t.model().document().allLayers())
                              copies += !GestureTable::find(t.pressDocument, l->id) && l->id != t.madeCopy ? 1 : 0;
                          EXPECT_EQ(copies, 1) << "the agent's copy stays";
                      }};
        out << Column{"DuplicateParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("duplicate_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          int containers = 0;
                          for (const Layer &l : t.model().document().layers())
                              containers += l.isContainer() ? 1 : 0;
                          EXPECT_EQ(containers, 2) << "L and its copy";
                      }};
        out << Column{"GroupLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("group_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          const std::optional<IndexPath> path = t.model().document().find(t.subject());
                          if (!path)
                              EXPECT_TRUE(t.madeCopy) << "the layer went";
                          else
                              EXPECT_EQ(path->size(), 3) << "in a new group inside L";
                      }};
        out << Column{"GroupParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("group_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          const std::optional<IndexPath> path = t.model().document().find(t.id("L"));
                          ASSERT_TRUE(path);
                          EXPECT_EQ(path->size(), 2) << "L in a new group";
                      }};
        out << Column{"UngroupLayer", [](GestureTable &) {},
                      [](const Row &r) -> std::optional<QString> {
                          if (const std::optional<QString> why = needsSubject(r))
                              return why;
                          return QStringLiteral("the layer a gesture grabs is never a group: a press on a group's child with the selection tool picks the group only to move it, which the Move row and UngroupParent cover");
                      },
                      full, nothingToKeep};
        out << Column{"UngroupParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("ungroup"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_FALSE(GestureTable::find(t.model().document(), t.id("L"))) << "L ungrouped";
                          EXPECT_TRUE(GestureTable::find(t.model().document(), t.subject()) || t.madeCopy);
                      }};
        // The last step is undone: K's, or the one the press took (an Alt-copy's duplicate), with
        // which the gesture goes, ended there as its own step to redo.
        out << Column{"AgentUndo", [](GestureTable &t) { t.tool(QStringLiteral("undo")); }, always,
                      [](const Row &r) { return r.pressStep ? Landing::gone : Landing::full; },
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(bool(GestureTable::named(t.model().document(), QStringLiteral("K"))), r.pressStep) << "the last step undone";
                      },
                      {QStringLiteral("K")}, {}, false};
        // K, undone before the press, is redone; a press that took a step of its own left nothing to redo.
        out << Column{"AgentRedo", [](GestureTable &t) { t.tool(QStringLiteral("redo")); }, always, full,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(bool(GestureTable::named(t.model().document(), QStringLiteral("K"))), !r.pressStep) << "K redone";
                      },
                      {QStringLiteral("K")}, [](GestureTable &t) { t.tool(QStringLiteral("undo")); }};
        out << Column{"SelectOthers",
                      [](GestureTable &t) { t.tool(QStringLiteral("select"), {{"ids", GestureTable::list({t.id("S")})}}); },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(t.selectionAfterChange, QSet<QUuid>{t.id("S")});
                          if (!r.subject.isEmpty()) {
                              EXPECT_FALSE(t.model().selection().contains(t.subject())) << "the gesture took no selection back";
                          }
                      }};
        out << Column{"SelectNone",
                      [](GestureTable &t) { t.tool(QStringLiteral("select"), {{"ids", QJsonArray()}}); },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_TRUE(t.selectionAfterChange.isEmpty());
                          if (!r.subject.isEmpty()) {
                              EXPECT_FALSE(t.model().selection().contains(t.subject())) << "the gesture took no selection back";
                          }
                      }};
        out << Column{"AnotherArtboard",
                      [](GestureTable &t) { t.tool(QStringLiteral("select_artboard"), {{"artboard", "B"}}); },
                      always, cut,
                      [](GestureTable &t, const Row &) {
                          EXPECT_EQ(t.model().document().activeIndex, 1) << "B shown";
                          EXPECT_FALSE(t.canvas()->textEditor()) << "no text editor over B";
                          EXPECT_TRUE(t.canvas()->controller()->state().penNodes.isEmpty()) << "no path left drawing";
                      }};
        out << Column{"AgentPlayhead", [](GestureTable &t) { t.tool(QStringLiteral("set_view"), {{"time", 3}}); }, always, full,
                      [](GestureTable &t, const Row &) { EXPECT_DOUBLE_EQ(t.model().playhead(), 3); }};
        out << Column{"NewDocument", [](GestureTable &t) { t.tool(QStringLiteral("new_document"), {{"width", 400}, {"height", 300}}); },
                      always, gone,
                      [](GestureTable &t, const Row &) {
                          EXPECT_FALSE(GestureTable::named(t.model().document(), QStringLiteral("R"))) << "a new document";
                          EXPECT_FALSE(t.model().canUndo());
                      },
                      {}, {}, false};
        out << Column{"OpenDocument", [](GestureTable &t) { t.tool(QStringLiteral("open_document"), {{"path", t.file}}); },
                      always, [](const Row &) { return Landing::asOpened; },
                      [](GestureTable &t, const Row &) {
                          const DocumentRead read = readDocumentFileNow(t.file);
                          ASSERT_TRUE(read);
                          EXPECT_TRUE(t.model().document() == *read.document) << "the document as its file holds it";
                          EXPECT_FALSE(t.model().canUndo());
                      },
                      {}, [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("opened.quorl"));
                          ASSERT_FALSE(QCoro::waitFor(saveDocumentFile(t.model().document(), t.file)));
                      },
                      false};
        out << Column{"SaveDocument",
                      [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("saved.quorl"));
                          t.tool(QStringLiteral("save_document"), {{"path", t.file}});
                      },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          const DocumentRead read = readDocumentFileNow(t.file);
                          ASSERT_TRUE(read);
                          // An Alt-drag's copy, made at its first movement, is held where it was made.
                          const Print held = t.madeCopy ? GestureTable::nodesOf(*read.document, *t.madeCopy) : r.grabbed(t, *read.document);
                          const Print atPress = t.madeCopy ? GestureTable::nodesOf(t.pressDocument, t.id("R")) : r.grabbed(t, t.pressDocument);
                          EXPECT_TRUE(held.near(atPress)) << "the file holds the document without the gesture: " << held.show();
                      }};
        const auto tracedOrFull = [](const Row &r) { return r.traces ? Landing::traced : Landing::full; };
        out << Column{"MiddleButton", [](GestureTable &t) { otherButton(t, Qt::MiddleButton); }, always, tracedOrFull, nothingToKeep};
        out << Column{"RightButton", [](GestureTable &t) { otherButton(t, Qt::RightButton); }, always, tracedOrFull, nothingToKeep};
        // The next key is the selection's (every layer's, with none selected) as the document has
        // it when the keys are pressed: a timeline drag may have moved it from where the press
        // found it. The playhead stays there, though the gesture carried it before (a key drag);
        // with no key after it, the keys leave the playhead where the gesture alone leaves it.
        out << Column{"PlayheadKeys",
                      [](GestureTable &t) {
                          const EditorModel &m = t.model();
                          const QList<Layer> layers = m.selection().isEmpty() ? m.document().allLayers() : m.selectedLayers();
                          t.nextKeyAtChange.reset();
                          for (const Layer &l : layers)
                              for (double time : l.allKeyframeTimes())
                                  if (time > m.playhead() + keyframeTolerance && (!t.nextKeyAtChange || time < *t.nextKeyAtChange))
                                      t.nextKeyAtChange = time;
                          t.key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
                      },
                      always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_DOUBLE_EQ(t.model().playhead(), t.nextKeyAtChange.value_or(t.playheadAlone)) << "at the next key";
                      }};
        out << Column{"Play",
                      [](GestureTable &t) {
                          t.key(Qt::Key_Return, Qt::ControlModifier);
                          ASSERT_TRUE(QTest::qWaitFor([&] { return t.model().playhead() > pressTime; }, patience)) << "playing";
                      },
                      always, full,
                      [](GestureTable &t, const Row &) { EXPECT_GT(t.model().playhead(), pressTime) << "played on"; }};
        out << Column{"WorkspaceSwitch", [](GestureTable &t) { t.key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); }, always, full,
                      [](GestureTable &t, const Row &) { EXPECT_EQ(t.model().mode(), WorkspaceMode::design); }};
        // Closing the window asks about the unsaved changes; Cancel keeps it open.
        out << Column{"ModalQuestion", [](GestureTable &t) { t.key(Qt::Key_W, Qt::ControlModifier); }, always,
                      [](const Row &r) { return r.resumesAfterQuestion ? Landing::resumed : Landing::cut; },
                      [](GestureTable &t, const Row &) { EXPECT_EQ(t.ui.saveQuestions.size(), 1) << "asked once"; }};
        out << Column{"SecondWindow",
                      [](GestureTable &t) {
                          t.key(Qt::Key_N, Qt::ControlModifier);
                          ASSERT_TRUE(QTest::qWaitFor([&] { return EditorWindow::all().size() == 2; }, patience));
                          QPointer<EditorWindow> second = EditorWindow::all().last();
                          ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
                          second->close();
                          ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, patience));
                          t.window->activateWindow();
                          ASSERT_TRUE(QTest::qWaitForWindowActive(t.window));
                      },
                      always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_EQ(AgentTools::model(), &t.model()) << "the agent serves the window left open";
                          const QJsonObject reply = QCoro::waitFor(AgentTools::call(QStringLiteral("get_document"), {}));
                          EXPECT_FALSE(reply.value(QStringLiteral("isError")).toBool());
                      }};
        return out;
    }();
    return table;
}

// ---- the cell ----------------------------------------------------------------------------------------

void GestureTable::check()
{
    const Row &r = row();
    const Column &c = column();
    if (const std::optional<QString> why = c.cannotApply(r))
        GTEST_SKIP() << why->toStdString();

    // The gesture alone, to the end and let go after the change's step: what the cell measures by.
    QList<Print> during;
    run(nullptr, Finish::release, steps, &during);
    playheadAlone = model().playhead();
    const Print start = r.grabbed(*this, pressDocument);
    const Print fullEnd = r.grabbed(*this, model().document());
    run(nullptr, Finish::release, changeAfter);
    const Print cutEnd = r.grabbed(*this, model().document());
    ASSERT_FALSE(fullEnd.near(start)) << "the gesture changes what it grabbed";

    for (const Finish finish : {Finish::release, Finish::escape}) {
        if (finish == Finish::escape && !r.escape)
            continue;
        const std::string what = finish == Finish::release ? "let go" : "Escape";
        SCOPED_TRACE(what);
        ui.saveQuestions.clear();
        run(&c, finish);
        const Landing landing = r.landsOver ? r.landsOver(c).value_or(c.landing(r)) : c.landing(r);
        const bool undoes = finish == Finish::escape;

        // The outside change is kept, and the gesture landed as the column says.
        c.kept(*this, r);
        const Print end = r.grabbed(*this, model().document());
        switch (landing) {
        case Landing::full:
        case Landing::resumed:
            EXPECT_TRUE(end.near(undoes ? start : fullEnd)) << "the gesture on what it grabbed: " << end.show();
            break;
        case Landing::cut:
            EXPECT_TRUE(end.near(cutEnd)) << "ended as its release at the change: " << end.show() << " for " << cutEnd.show();
            break;
        case Landing::split:
            EXPECT_TRUE(end.near(undoes ? cutEnd : fullEnd)) << "landed at the change and went on: " << end.show();
            break;
        case Landing::gone:
            EXPECT_FALSE(end.present) << "went with its layer or document: " << end.show();
            break;
        case Landing::asOpened:
            EXPECT_TRUE(end.near(start)) << "as the file holds it: " << end.show();
            break;
        case Landing::overAgents:
            ASSERT_TRUE(afterChange);
            EXPECT_EQ(end.near(r.grabbed(*this, *afterChange)), undoes) << "laid over the agent's edit: " << end.show();
            break;
        case Landing::traced:
            EXPECT_EQ(end.near(start), undoes) << "the stroke with every movement in it: " << end.show();
            EXPECT_TRUE(end.present || undoes) << "the stroke with every movement in it";
            break;
        }
        if (landing != Landing::gone && landing != Landing::asOpened)
            expectOthersUnchanged(what);

        // The history: no state from the middle of the gesture, no key set away from its time, the
        // document at the press among them, every step a change.
        QList<Print> halfWay;
        for (qsizetype k = 0; k < during.size(); ++k)
            if (k + 1 < steps && !during[k].near(start) && !during[k].near(fullEnd)
                && !(during[k].near(cutEnd) && (landing == Landing::cut || landing == Landing::gone || landing == Landing::resumed
                     || landing == Landing::split)))
                halfWay << during[k];
        const QList<QuorlDocument> walk = line();
        bool pressHeld = false;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            const std::string at = what + ", state " + std::to_string(i) + " of " + std::to_string(walk.size() - 1);
            const Print held = r.grabbed(*this, walk[i]);
            for (const Print &h : halfWay)
                EXPECT_FALSE(held.near(h)) << at << ": holds the gesture half-way, " << held.show();
            if (!r.subject.isEmpty())
                expectKeysKept(walk[i], at);
            // Whichever artboard each state shows.
            QuorlDocument shown = walk[i];
            shown.activeIndex = pressDocument.activeIndex;
            pressHeld = pressHeld || shown == pressDocument;
            if (i > 0) {
                QuorlDocument a = walk[i - 1], b = walk[i];
                a.activeIndex = b.activeIndex = 0;
                EXPECT_FALSE(a == b) << at << ": a step that changes nothing";
            }
        }
        if (c.keepsPressDocument) {
            EXPECT_TRUE(pressHeld) << "the document at the press is one of the states";
        }
        const QuorlDocument last = model().document();
        const qsizetype back = model().undoStack().size();
        for (qsizetype i = 0; i < back; ++i)
            model().undo();
        EXPECT_TRUE(model().document() == walk.first()) << "undoing everything";
        for (qsizetype i = 0; i < back; ++i)
            model().redo();
        EXPECT_TRUE(model().document() == last) << "and redoing it";

        expectShowsFullRender(what);
    }
}

void PrintTo(const Cell &cell, std::ostream *out)
{
    *out << (*cell.rows)[cell.row].name << " against " << columns()[cell.column].name;
}

std::vector<Cell> cells(const QList<Row> &rows)
{
    std::vector<Cell> out;
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(columns().size()); ++c)
            out.push_back(Cell{&rows, r, c});
    return out;
}

std::string cellName(const ::testing::TestParamInfo<Cell> &info)
{
    return std::string((*info.param.rows)[info.param.row].name) + "_" + columns()[info.param.column].name;
}

}  // namespace quorl::test::gestures
