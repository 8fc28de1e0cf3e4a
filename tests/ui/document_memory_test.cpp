// A document that goes gives its memory back, measured on the program itself: a large document
// opened again and again through the agent, each open replacing the last, leaves the process with
// what the one open takes, and a new document leaves it near what it took before the first.
// Resident memory is read from /proc/PID/statm of that process alone (this test process holds
// other things, and its own memory told nothing), once it has stopped changing; nothing is timed.

#include "model/document.h"
#include "program_end_support.h"
#include "quorl_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

using namespace quorltest;

namespace {

// Path layers as a page of marks gives them, each its own outline and place.
quorl::QuorlDocument manyLayers(int count)
{
    using namespace quorl;
    QuorlDocument doc;
    QList<Layer> layers;
    layers.reserve(count);
    for (int i = 0; i < count; ++i) {
        Layer l(LayerKind::shape, QStringLiteral("Path %1").arg(i + 1));
        ShapeContent c;
        c.type = ShapeType::path;
        Subpath outline;
        for (const QPointF p : {QPointF(-2, -2), QPointF(2, -2), QPointF(2, 2), QPointF(-2, 2)})
            outline.nodes.append(PathNode::corner(p));
        outline.closed = true;
        c.subpaths = {outline};
        l->shape = c;
        l->transform.position.base = QPointF(i % 1000, i / 1000 * 10);
        l->outTime = 10;
        layers.append(l);
    }
    doc.layers() = layers;
    return doc;
}

quint64 residentOf(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toULongLong() * quint64(sysconf(_SC_PAGESIZE));
}

// The program's resident memory once it has stopped changing: read every fifth of a second until
// the readings of the last two seconds lie within 1 % of one another. A view that still draws the
// document, or a letting go not yet ended, moves it by far more.
quint64 settledResident(QuorlRun &quorl)
{
    const qint64 pid = quorl.process().processId();
    constexpr int span = 10;
    std::vector<quint64> seen;
    const QDeadlineTimer deadline(quorl::test::patience);
    while (quorl.stillRunning() && !deadline.hasExpired()) {
        seen.push_back(residentOf(pid));
        if (seen.size() >= span) {
            const auto [low, high] = std::minmax_element(seen.end() - span, seen.end());
            if (*high - *low <= *high / 100)
                break;
        }
        QThread::msleep(200);
    }
    return seen.empty() ? 0 : seen.back();
}

// On a busy machine what was let go may go back to the system only after the readings settled:
// the resident memory, read again until it is at most `bound` (or the patience is out).
quint64 residentWithin(QuorlRun &quorl, quint64 settled, quint64 bound)
{
    quint64 now = settled;
    const QDeadlineTimer deadline(quorl::test::patience);
    while (now > bound && quorl.stillRunning() && !deadline.hasExpired()) {
        QThread::msleep(200);
        now = residentOf(quorl.process().processId());
    }
    return now;
}

std::string mb(quint64 bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

TEST(DocumentMemory, ALargeDocumentOpenedAgainAndAgainThenANewOneGivesItsMemoryBack)
{
    QuorlRun quorl;
    ASSERT_TRUE(quorl.waitUntilServing()) << quorl.standardError().toStdString();
    const QString file = quorl.home().path(QStringLiteral("large.quorl"));
    {
        QString failure;
        // Enough layers that the document takes far more than the program did before it: at
        // 50,000 the lean path layers, with the threads' heaps giving back what they keep, left it
        // just above or below half of that again.
        ASSERT_TRUE(quorl::writeDocumentFile(manyLayers(100'000), file, &failure)) << failure.toStdString();
    }
    const int timeout = quorl::test::patience / 1000;
    const auto call = [&](const char *tool, const QJsonObject &arguments) {
        const HttpReply reply = readReply(sendJson(quorl.port(), toolCall(tool, arguments)), timeout);
        const QJsonObject result =
            QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("result")).toObject();
        return reply.status == 200 && !result.value(QStringLiteral("isError")).toBool();
    };

    const quint64 before = settledResident(quorl);
    std::vector<quint64> opened;
    std::string seen = "before " + mb(before) + ", opened";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(call("open_document", {{QStringLiteral("path"), file}}))
            << "open " << i + 1 << " failed\n" << quorl.standardError().toStdString();
        quint64 now = settledResident(quorl);
        if (i == 4)
            now = residentWithin(quorl, now, opened.front() * 13 / 10);
        opened.push_back(now);
        seen += ' ' + mb(now);
    }
    ASSERT_TRUE(call("new_document", {})) << quorl.standardError().toStdString();
    const quint64 after = residentWithin(quorl, settledResident(quorl), before * 6 / 5);
    seen += ", new " + mb(after);
    std::cout << "resident memory: " << seen << std::endl;

    // The document takes far more than the fifth allowed beyond what the program took before it,
    // so that what it leaves held once it went shows.
    EXPECT_GT(opened.front(), before * 3 / 2) << seen;
    // Each later open takes what the first one did; then a new document leaves what the program
    // took before the first.
    EXPECT_LE(opened.back(), opened.front() * 13 / 10) << seen;
    EXPECT_LE(after, before * 6 / 5) << seen;
    const auto ended = quorl.endWith(SIGTERM);
    ASSERT_TRUE(ended) << "the program did not end";
}
