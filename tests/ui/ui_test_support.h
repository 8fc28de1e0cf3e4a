#pragma once

// Fixtures of the window tests: private settings, and an editor window whose panels and
// questions a test answers.

#include "../editor/editor_test_support.h"
#include "app/editor_window.h"
#include "app/menu_bar.h"
#include "editor/files/format_preset.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace quorl::test {

// Settings (recent files, panel heights, the last folder) in a folder of the test run.
class SettingsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(settings_.begin(QStringLiteral("QuorlUiTests"))); }
    void TearDown() override { settings_.end(); }

private:
    PrivateSettings settings_;
};

// An editor on hand-moved clocks with the fake window and a folder for files.
class ModelFixture : public SettingsFixture {
public:
    FakeClocks time;
    FakeUi ui;
    EditorModel model{time.clocks()};
    QTemporaryDir dir;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        model.setUi(&ui);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// A real editor window, shown offscreen, whose panels and prompts the fake answers.
class WindowFixture : public SettingsFixture {
public:  // table rows read the fixture through lambdas
    FakeUi ui;
    QPointer<EditorWindow> window;
    QTemporaryDir dir;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        window = new EditorWindow(clocks());
        window->model()->setUi(&ui);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        if (window) {
            window->model()->setUi(nullptr);
            delete window.data();
        }
        SettingsFixture::TearDown();
    }
    EditorModel &model() { return *window->model(); }
    QString path(const QString &name) const { return dir.filePath(name); }

protected:
    // The window's editor's clocks.
    virtual EditorClocks clocks() { return EditorClocks::system(); }
};

}  // namespace quorl::test
