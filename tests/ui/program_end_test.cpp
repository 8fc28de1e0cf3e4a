#include "app/editor_window.h"
#include "app/quorl_app.h"
#include "model/document.h"
#include "quorl_process.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorl;
using namespace quorltest;

namespace {

quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with a text chunk before its end: the same pixels in other bytes.
QByteArray withComment(QByteArray png, const QByteArray &comment)
{
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    const QByteArray chunk = "tEXtComment" + QByteArray(1, '\0') + comment;
    png.insert(png.size() - 12, bigEndian(quint32(chunk.size() - 4)) + chunk + bigEndian(pngCrc(chunk)));
    return png;
}

// A document of `count` pixel layers of 4096 × 4096, each a picture of its own to the program
// though all show the same soft gradient: a save encodes every one anew (seconds each), while
// the file stays small.
QByteArray slowToSave(int count)
{
    QImage gradient(4096, 4096, QImage::Format_ARGB32);
    {
        QPainter painter(&gradient);
        QLinearGradient ramp(0, 0, 4096, 4096);
        ramp.setColorAt(0, Qt::darkBlue);
        ramp.setColorAt(0.5, Qt::darkCyan);
        ramp.setColorAt(1, Qt::yellow);
        painter.fillRect(gradient.rect(), ramp);
    }
    const QByteArray png = Bitmap::pngData(*Bitmap::normalized(gradient));
    // Written by the program's own writer with small stand-ins, which are then swapped for them.
    QuorlDocument doc;
    QList<QByteArray> standIns;
    for (int i = 0; i < count; ++i) {
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(qRgba(i, 0, 0, 255));
        const PixelImage image(*Bitmap::normalized(dot));
        standIns.append(Bitmap::pngData(image.image()).toBase64());
        Layer layer(LayerKind::raster, QStringLiteral("Picture %1").arg(i + 1));
        layer->raster = RasterContent{image};
        doc.layers().append(layer);
    }
    QByteArray text = writeDocument(doc);
    for (int i = 0; i < count; ++i)
        text.replace(standIns[i], withComment(png, QByteArray::number(i)).toBase64());
    return text;
}

// Whether the process holds a file open directly in `folder` that is being written (one
// without a name yet, or a hidden part), waiting for one at most the patience.
bool writingInto(qint64 pid, const QString &folder)
{
    const QDeadlineTimer deadline(quorl::test::patience);
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    while (!deadline.hasExpired()) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            if (QFileInfo(target).absolutePath() == folder
                && (target.endsWith(QLatin1String(" (deleted)")) || target.endsWith(QLatin1String(".part"))))
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

QJsonObject rpcResult(const HttpReply &reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("result")).toObject();
}

QByteArray toolCall(const char *tool, const QJsonObject &arguments)
{
    const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), QStringLiteral("tools/call")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(tool)},
                                                                  {QStringLiteral("arguments"), arguments}}}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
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
    ASSERT_TRUE(writingInto(quorl.process().processId(), QFileInfo(file).absolutePath()));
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
