// The recording sheet over the real recorder with no sound server at all: Record must answer
// at once with what to do, never crash or hang. Qt Multimedia connects to the sound server once
// per process, so the case runs in a child process pointed at a server that does not exist.

#include "../editor/editor_test_support.h"
#include "../support/private_pulse.h"

#include "panels/sound/record_sheet.h"

#include <QPushButton>

using namespace quorl;
using namespace quorl::test;

namespace {

const char *childKey = "QUORL_RECORD_SHEET_CHILD";

TEST(RecordSheetDevice, WithoutASoundServerRecordSaysHowToPickAnInput)
{
    QTemporaryDir nowhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childKey), QStringLiteral("noserver"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none")));
    EXPECT_TRUE(runChild(QStringLiteral("RecordSheetDeviceChild.NoServer"), env));
}

class RecordSheetDeviceChild : public EditorFolderFixture {
protected:
    PrivateSettings settings;
    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("QuorlRecordDeviceTests")));
    }
    void TearDown() override { settings.end(); }
};

TEST_F(RecordSheetDeviceChild, NoServer)
{
    if (qgetenv(childKey) != "noserver")
        GTEST_SKIP() << "runs in a child process";
    RecordSheet sheet(model);
    sheet.show();
    sheet.mainButton()->click();
    EXPECT_FALSE(model.recorder().isRecording());
    EXPECT_TRUE(sheet.error().startsWith(QStringLiteral("No microphone or audio input is available."))) << sheet.error().toStdString();
    EXPECT_TRUE(sheet.error().contains(QStringLiteral("pavucontrol")));
    EXPECT_EQ(sheet.mainButton()->text(), QStringLiteral("Record"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(model.document().soundtrack);
    EXPECT_TRUE(ui.alerts.isEmpty());
}

}  // namespace
