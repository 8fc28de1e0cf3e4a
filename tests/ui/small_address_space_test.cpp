// The program under a small address space (ulimit -v): a document whose images would fill what is
// left of it is refused with the budget's message, and the window goes on answering, rather than
// opening it and then waiting for good in a paint for a thread that cannot be made; a page whose
// layers would fill it comes in with those that fit.

#include "../pdf/pdf_writer.h"
#include "program_end_support.h"
#include "quorl_process.h"

#include <QFile>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace quorltest;

namespace {

QJsonObject resultOf(const HttpReply &reply)
{
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("result")).toObject();
}

QString textOf(const QJsonObject &result)
{
    return result.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
}

// What the process maps now, in bytes; 0 when it cannot be read.
quint64 mappedBy(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(0).toULongLong() * quint64(sysconf(_SC_PAGESIZE));
}

// What a program limited to `limit` bytes of address space maps once its start has settled (its
// window shown, its threads made), in a run of its own; 0 when it did not start.
quint64 settledMapping(quint64 limit)
{
    QuorlRun quorl({QStringLiteral("--as=%1").arg(limit), QStringLiteral(QUORL_BINARY)}, {}, QStringLiteral("prlimit"));
    if (!quorl.waitUntilServing())
        return 0;
    const pid_t pid = pid_t(quorl.process().processId());
    quint64 mapped = mappedBy(pid);
    for (int still = 0; still < 10 && quorl.stillRunning();) {
        QThread::msleep(200);
        const quint64 now = mappedBy(pid);
        still = now == mapped ? still + 1 : 0;
        mapped = now;
    }
    quorl.endWith(SIGTERM);
    return mapped;
}

}  // namespace

// Run with 192 MiB of address space beside what the program maps to start, a document of four
// pictures of 4096 × 4096 (256 MiB once decoded) is refused with the budget's message, and the
// window goes on answering.
TEST(SmallAddressSpace, ADocumentOfLargeImagesIsRefusedWithAMessageAndTheWindowGoesOn)
{
    const quint64 start = settledMapping(quint64(8) << 30);
    ASSERT_GT(start, 0u) << "the program did not start";
    QuorlRun quorl({QStringLiteral("--as=%1").arg(start + (quint64(192) << 20)), QStringLiteral(QUORL_BINARY)}, {},
                   QStringLiteral("prlimit"));
    ASSERT_TRUE(quorl.waitUntilServing()) << quorl.standardError().toStdString();
    const QString file = quorl.home().path(QStringLiteral("large.quorl"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(slowToSave(4));
    }

    const int timeout = quorl::test::patience / 1000;
    const HttpReply opened = readReply(sendJson(quorl.port(), toolCall("open_document", {{QStringLiteral("path"), file}})), timeout);
    ASSERT_EQ(opened.status, 200) << "no answer to the opening\n" << quorl.standardError().toStdString();
    const QJsonObject result = resultOf(opened);
    EXPECT_TRUE(result.value(QStringLiteral("isError")).toBool());
    EXPECT_TRUE(textOf(result).contains(QStringLiteral("the document's images need more than"))) << textOf(result).toStdString();

    // The window has drawn what it shows meanwhile, and answers.
    const HttpReply listed = readReply(sendJson(quorl.port(), toolCall("list_artboards", {})), timeout);
    EXPECT_EQ(listed.status, 200) << "the window no longer answers";
    const auto ended = quorl.endWith(SIGTERM);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(ended->first, QProcess::NormalExit);
}

// A page of marks that no layer can share, millions of them (small squares of one colour, or
// strokes in red and blue by turns), under a small address space: opening it once took all the
// memory there was and ended the program, or answered std::bad_alloc and left a document no
// get_document could read. Its layers are held to the memory a document may take, as its images
// are: the page comes in with what fits and says so in that budget's words, and the document
// reads whole afterwards.
TEST(SmallAddressSpace, APageOfMarksThatNeverMergeStopsAtTheBudgetAndStaysReadable)
{
    const quint64 start = settledMapping(quint64(8) << 30);
    ASSERT_GT(start, 0u) << "the program did not start";
    const int timeout = quorl::test::patience / 1000;
    for (const bool strokes : {false, true}) {
        SCOPED_TRACE(strokes ? "strokes in two colours" : "squares of one colour");
        QuorlRun quorl({QStringLiteral("--as=%1").arg(start + (quint64(384) << 20)), QStringLiteral(QUORL_BINARY)}, {},
                       QStringLiteral("prlimit"));
        ASSERT_TRUE(quorl.waitUntilServing()) << quorl.standardError().toStdString();
        const QString file = quorl.home().path(QStringLiteral("Marks.pdf"));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(quorl::test::deflatedPagePdf(quorl::test::unmergedMarks(strokes ? 2'000'000 : 3'000'000, strokes)));
        }

        const HttpReply opened =
            readReply(sendJson(quorl.port(), toolCall("open_document", {{QStringLiteral("path"), file}})), timeout);
        ASSERT_EQ(opened.status, 200) << "no answer to the opening\n" << quorl.standardError().toStdString();
        const QJsonObject result = resultOf(opened);
        ASSERT_FALSE(result.value(QStringLiteral("isError")).toBool()) << textOf(result).toStdString();
        const QJsonObject view = QJsonDocument::fromJson(textOf(result).toUtf8()).object();
        const QString notice = view.value(QStringLiteral("notice")).toString();
        EXPECT_TRUE(notice.startsWith(QStringLiteral("Page 1 of Marks.pdf needs more than ")) &&
                    notice.endsWith(QStringLiteral(" GiB of memory, the most a document may take on this computer: "
                                                   "only what it drew before was imported.")))
            << notice.toStdString();

        // The document reads whole, and the window answers.
        const HttpReply read = readReply(sendJson(quorl.port(), toolCall("get_document", {})), timeout);
        ASSERT_EQ(read.status, 200) << "no answer to get_document\n" << quorl.standardError().toStdString();
        const QJsonObject got = resultOf(read);
        ASSERT_FALSE(got.value(QStringLiteral("isError")).toBool()) << textOf(got).toStdString();
        const QJsonObject document = QJsonDocument::fromJson(textOf(got).toUtf8()).object();
        const qsizetype layers = document.value(QStringLiteral("layers")).toArray().size();
        EXPECT_GT(layers, 1000);
        EXPECT_EQ(document.value(QStringLiteral("document")).toObject().value(QStringLiteral("artboards")).toArray()
                      .at(0).toObject().value(QStringLiteral("layers")).toInt(), layers);
        const HttpReply listed = readReply(sendJson(quorl.port(), toolCall("list_artboards", {})), timeout);
        EXPECT_EQ(listed.status, 200) << "the window no longer answers";
        const auto ended = quorl.endWith(SIGTERM);
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(ended->first, QProcess::NormalExit);
    }
}
