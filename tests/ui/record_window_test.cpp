// The window's ways into recording: the Sound menu's item, the timeline's record dot and its
// "Record…", the sheet they present and the header's badge.

#include "ui_test_support.h"

#include "app/menu_bar.h"
#include "model/media_error.h"
#include "panels/sound/record_badge.h"
#include "panels/sound/record_sheet.h"
#include "panels/timeline/lanes.h"
#include "widgets/buttons.h"

#include <QAction>

using namespace quorl;
using namespace quorl::test;

namespace {

// The window's recorder without devices; the count-in runs on the host clock.
class DeviceFreeRecorder : public AudioRecorder {
protected:
    // Opens nothing and only fills in the two out parameters, so a recording can start on a
    // machine without a microphone.
    void openDevices(const CountIn &, int &rate, int &channels) override
    {
        rate = 48000;
        channels = 1;
    }
    void closeDevices() override {}
};

class RecordWindowTest : public WindowFixture {
public:
    QAction *recordItem() { return window->menus()->action({QStringLiteral("Sound"), QStringLiteral("Record\u2026")}); }
    // Looked up afresh on each call, since the sheet comes and goes: null while none is up, where
    // a kept pointer would dangle after a close.
    RecordSheet *sheet() { return window->findChild<RecordSheet *>(); }
};

TEST_F(RecordWindowTest, EveryWayInOpensOneSheetAndClosingItClearsTheRequest)
{
    ASSERT_NE(window->findChild<RecordingBadge *>(), nullptr);
    EXPECT_TRUE(window->findChild<RecordingBadge *>()->isHidden());  // idle: nothing in the header

    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Sound menu", [this] {
             window->menus()->refresh();
             // A failed ASSERT leaves only this lambda, not the test; the loop's own check for a
             // sheet is what then ends the test.
             ASSERT_TRUE(recordItem()->isEnabled());
             recordItem()->trigger();
         }},
        {"timeline", [this] {
             ASSERT_TRUE(TimelineHooks::openRecorder);
             TimelineHooks::openRecorder(model());
         }},
    };
    for (const auto &[name, open] : ways) {
        SCOPED_TRACE(name);
        open();
        EXPECT_TRUE(model().showRecorder());
        ASSERT_NE(sheet(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet()));
        open();  // asking again keeps the one sheet
        EXPECT_EQ(window->findChildren<RecordSheet *>().size(), 1);
        sheet()->closeButton()->click();
        // Waits for the request to clear and for the sheet to leave the window's children, so the
        // next way in can't pass by finding this round's sheet.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model().showRecorder() && !sheet(); }, patience));
    }
}

TEST_F(RecordWindowTest, WhileATakeRunsTheMenuItemStopsItAndTheRecordDotIsFilled)
{
    // Swapped in before anything starts, so that the take below never reaches real devices.
    model().setRecorder(std::make_unique<DeviceFreeRecorder>());
    model().setMode(WorkspaceMode::motion);
    auto *lane = window->findChild<SoundtrackLane *>();
    ASSERT_NE(lane, nullptr);
    EXPECT_FALSE(lane->recordDotFilled());
    QAction *item = recordItem();  // found by its title, which changes
    ASSERT_NE(item, nullptr);

    // Empty until the callback runs, which tells a callback that never came from one that came
    // with an empty error.
    std::optional<QString> failure;
    model().startRecording({1, 120, 4, 0.7, std::nullopt}, false,
                           [&](const std::optional<Soundtrack> &, const QString &error) { failure = error; });
    window->menus()->refresh();
    EXPECT_EQ(item->text(), QStringLiteral("Stop Recording"));
    EXPECT_TRUE(lane->recordDotFilled());
    // Nothing waits between the start and this stop, so the take ends within its count-in. The
    // error is read straight afterwards, so the callback must have run by the time trigger()
    // returns.
    item->trigger();
    EXPECT_FALSE(model().recorder().isRecording());
    EXPECT_FALSE(model().showRecorder());  // stopping opens no sheet
    EXPECT_EQ(failure, QStringLiteral("Nothing was recorded (stopped during the count-in)."));
    window->menus()->refresh();
    EXPECT_EQ(item->text(), QStringLiteral("Record\u2026"));
    EXPECT_FALSE(lane->recordDotFilled());
}

}  // namespace
