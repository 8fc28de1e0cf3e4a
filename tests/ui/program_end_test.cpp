#include "agent/mcp_server.h"
#include "app/editor_window.h"
#include "app/quorl_app.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "model/document.h"
#include "../pdf/pdf_writer.h"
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

#include <atomic>
#include <cstdio>
#include <thread>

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
    // Decoding the pictures takes seconds, and on a busy machine minutes.
    const HttpReply opened =
        readReply(sendJson(quorl.port(), toolCall("open_document", {{QStringLiteral("path"), file}})), 5 * quorl::test::patience / 1000);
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
    if (text == QStringLiteral("Quorl quit before the call ended.")) {
        // A busy machine let the save run past the end's limit: cut short, the file is whole.
        const QByteArray bytes = in.readAll();
        EXPECT_TRUE(bytes == original || readDocument(bytes).layers().size() == pictures);
    } else if (result.value(QStringLiteral("isError")).toBool()) {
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

namespace {

// The child's report of one end: a line for each thing it watches.
void report(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

}  // namespace

// A termination signal while an agent's call is under way: a movie export, which stops at its
// next frame and leaves no file, or the placement of a PDF page, whose page is read by then and
// is placed nothing of all the same. No window paints once the end has begun, and the call is
// answered. The export is held at its first frame and the page read in full before the end
// begins, however fast the machine. The program runs in a child process, which its end ends.
TEST(ProgramEnd, AnEndDuringAnAgentsExportOrImportStopsItAndPlacesAndPaintsNothing)
{
    if (qEnvironmentVariableIsSet(endChildKey)) {
        const QString folder = qEnvironmentVariable("QUORL_END_FOLDER");
        const bool exports = qEnvironmentVariable("QUORL_END_CASE") == u"export";
        auto *window = new EditorWindow;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EditorModel *model = window->model();
        model->newDocument(formatPresets().first());
        MCPServer::shared().start(quorl::test::freePort());
        ASSERT_TRUE(MCPServer::shared().listening());
        const quint16 port = MCPServer::shared().port();
        const auto ask = [port](const char *tool, const QJsonObject &arguments) {
            return std::thread([port, tool, arguments] {
                const HttpReply reply = readReply(sendJson(port, toolCall(tool, arguments)), quorl::test::patience / 1000);
                const QJsonObject result = rpcResult(reply);
                report(QByteArray("answered ") + tool + ": "
                       + result.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString().toUtf8());
            });
        };

        std::atomic<bool> ending{false}, exporting{false};
        std::thread call;
        if (exports) {
            model->setExportFrameHook([&](double, const std::atomic<bool> &) {
                if (ending) {
                    // Said at once: on a busy machine the end may cut the process short before
                    // the child reports anything after it.
                    report("a frame was exported after the end began");
                    return;
                }
                exporting = true;
                const QDeadlineTimer held(quorl::test::patience);
                while (!ending && !held.hasExpired())
                    QThread::msleep(1);
            });
            call = ask("export", {{QStringLiteral("path"), folder + QStringLiteral("/movie.mp4")}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.load(); }, quorl::test::patience));
        } else {
            // The page read to its end once the import is under way, while nothing on this thread
            // can take it in.
            call = ask("place_media", {{QStringLiteral("path"), folder + QStringLiteral("/page.pdf")}});
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->importProgress().has_value(); }, quorl::test::patience));
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(quorl::test::patience));
        }

        const int layers = int(model->document().layers().size());
        QObject::connect(model, &EditorModel::documentChanged, model, [model, layers] {
            if (model->document().layers().size() != layers)
                report("placed after the end began");
        });
        struct PaintWatch : QObject {
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    report("painted after the end began: " + QByteArray(watched->metaObject()->className()));
                return false;
            }
        } paints;
        qApp->installEventFilter(&paints);
        ending = true;
        QuorlApp::endProgram(0);
        qApp->removeEventFilter(&paints);
        call.join();
        return;
    }
    struct Case {
        const char *name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"export", "answered export: Quorl quit before the call ended."},
        {"import", "answered place_media: The import of page.pdf was cancelled."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        {
            QFile page(folder.filePath(QStringLiteral("page.pdf")));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write(quorl::test::makePdf({quorl::test::TestPage{"0 0 1 rg 10 10 50 50 re f"}}));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(endChildKey), QStringLiteral("1"));
        env.insert(QStringLiteral("QUORL_END_FOLDER"), folder.path());
        env.insert(QStringLiteral("QUORL_END_CASE"), QString::fromLatin1(c.name));
        const QTemporaryDir temporary;
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
        ASSERT_TRUE(child.waitForStarted());
        const bool ended = child.waitForFinished(2 * quorl::test::patience);
        const QByteArray output = child.readAll();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended) << output.toStdString();
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("answered") || line.contains("after the end began"))
                std::fprintf(stderr, "%s: %s\n", c.name, line.constData());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(c.answer)) << output.toStdString();
        EXPECT_FALSE(output.contains("placed after the end began")) << output.toStdString();
        EXPECT_FALSE(output.contains("painted after the end began")) << output.toStdString();
        // The frame being made as the end began may still be reported; the rest are not made.
        EXPECT_LE(output.count("a frame was exported after the end began"), 1) << output.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("page.pdf")});
    }
}
