#pragma once

// Fixtures of the window tests: private settings, and an editor window whose panels and
// questions a test answers.

#include "../editor/editor_test_support.h"
#include "app/editor_window.h"
#include "app/menu_bar.h"
#include "editor/files/format_preset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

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

// "Save changes …?" asked by a window's own dialogs, should it come, answered Cancel and noted.
class SaveQuestionsCancelled {
public:
    SaveQuestionsCancelled()
    {
        QObject::connect(&answering_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                box && box->isVisible() && box->text().startsWith(QStringLiteral("Save changes"))) {
                asked_ << box->text();
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == QStringLiteral("Cancel"))
                        b->click();
            }
        });
        answering_.start(10);
    }
    const QStringList &asked() const { return asked_; }

private:
    QStringList asked_;
    QTimer answering_;
};

// The note that a quit waits for the work under way, while it shows in `window`.
inline QMessageBox *quitNote(const QWidget *window)
{
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->isVisible() && box->text() == QStringLiteral("Quorl will quit once the work under way has ended."))
            return box;
    return nullptr;
}

}  // namespace quorl::test
