#include "app/editor_window.h"
#include "app/quorl_app.h"
#include "model/document.h"
#include "program_end_support.h"
#include "quorl_process.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorl;
using namespace quorltest;

namespace {

QJsonObject rpcResult(const HttpReply &reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("result")).toObject();
}

const char *const endChildKey = "QUORL_PROGRAM_END_CHILD";

}  // namespace

// A termination signal while an agent's save of a large document is under way: the call is
// answered (saved, or the save's error once it was stopped), the process ends, and the file is
// whole, the old document or the new.
TEST(ProgramEnd, ASignalDuringAnAgentsSaveAnswersTheCallAndEnds)
{
    constexpr int pictures = 4;
    QuorlRun quorl;
    ASSERT_TRUE(quorl.waitUntilServing()) << quorl.standardError().toStdString();
    const QString file = quorl.home().path(QStringLiteral("slow.quorl"));
    const QByteArray original = slowToSave(pictures);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(original);
    }
    const HttpReply opened =
        readReply(sendJson(quorl.port(), toolCall("open_document", {{QStringLiteral("path"), file}})), quorl::test::patience / 1000);
    ASSERT_EQ(opened.status, 200) << opened.head.toStdString();
    ASSERT_FALSE(rpcResult(opened).value(QStringLiteral("isError")).toBool()) << opened.body.toStdString();

    const int saving = sendJson(quorl.port(), toolCall("save_document", {}));
    ASSERT_GE(saving, 0);
    ASSERT_TRUE(writingInto(quorl.process().processId(), QFileInfo(file).absolutePath(), quorl::test::patience));
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(quorl.process().processId()), SIGTERM);
    const HttpReply saved = readReply(saving, quorl::test::patience / 1000);
    ASSERT_TRUE(quorl.process().waitForFinished(quorl::test::patience)) << "quorl did not end after the signal";
    std::fprintf(stderr, "answered, and the process ended %.2f s after the signal\n", double(sinceSignal.elapsed()) / 1000);
    EXPECT_EQ(quorl.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quorl.process().exitCode(), 0);

    ASSERT_EQ(saved.status, 200) << "the save call was not answered: " << saved.head.toStdString();
    const QJsonObject result = rpcResult(saved);
    const QString text = result.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    if (result.value(QStringLiteral("isError")).toBool()) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("Couldn\u2019t save \u201cslow.quorl\u201d: "))) << text.toStdString();
        EXPECT_TRUE(in.readAll() == original);
    } else {
        EXPECT_TRUE(text.contains(QStringLiteral("slow.quorl"))) << text.toStdString();
        EXPECT_EQ(readDocument(in.readAll()).layers().size(), pictures);
    }
}

// Ctrl+Q while work that cannot stop by itself (a decode inside a library) runs on the program's
// background threads: the window closes, and the process ends a few seconds later rather than
// when that work would have. The program runs in a child process, which its end ends.
TEST(ProgramEnd, AQuitEndsTheProcessWithoutWaitingForWorkThatCannotStop)
{
    if (qEnvironmentVariableIsSet(endChildKey)) {
        auto *window = new EditorWindow;
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Far longer than the parent waits.
        QThreadPool::globalInstance()->start([] { QThread::sleep(600); });
        // Pressed once the program's event loop runs, which the window's closing ends.
        QTimer::singleShot(0, window, [window] { QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+Q"))); });
        const int status = QApplication::exec();
        std::printf("the window closed\n");
        std::fflush(stdout);
        QuorlApp::endProgram(status);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(endChildKey), QStringLiteral("1"));
    // The child's temporary folders, which an end that skips its destructors leaves, go with this.
    const QTemporaryDir temporary;
    env.insert(QStringLiteral("TMPDIR"), temporary.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const QDeadlineTimer deadline(quorl::test::patience);
    while (!output.contains("the window closed") && child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        child.waitForReadyRead(50);
        output += child.readAll();
    }
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    const bool ended = child.waitForFinished(int(deadline.remainingTime()));
    output += child.readAll();
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(output.contains("the window closed")) << output.toStdString();
    ASSERT_TRUE(ended) << "the process lived on after its window closed\n" << output.toStdString();
    std::fprintf(stderr, "the process ended %.2f s after its window closed\n", double(sinceClosed.elapsed()) / 1000);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
