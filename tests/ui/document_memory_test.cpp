// A document that goes gives its memory back: one that another replaces, opened again and again,
// leaves the window with what the one open takes, and a new document leaves it with what it took
// before the first. Resident memory is read from /proc/self/statm once the views follow the
// document and the memory let go was handed back; nothing here is timed.

#include "ui_test_support.h"

#include "editor/agent_activity.h"
#include "model/memory_reuse.h"

#include <QFile>

#include <unistd.h>

namespace quorl {
namespace {

quint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toULongLong() * quint64(sysconf(_SC_PAGESIZE)) : 0;
}

// Path layers as a page of marks gives them, each its own outline and name.
QuorlDocument manyLayers(int count)
{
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

class DocumentMemory : public test::WindowFixture {
protected:
    void SetUp() override
    {
        // The program's own settings of the allocator: freed memory is kept for reuse, and the
        // heap's first span is faulted in as the program's first frame has it.
        MemoryReuse::keepFreedMemory(MemoryReuse::Prefault::later);
        WindowFixture::SetUp();
        MemoryReuse::prefault(true);
    }

    // The views follow the document as it is now, and what went was handed back.
    bool settled(quint64 endedBefore)
    {
        return QTest::qWaitFor([&] { return AgentActivity::waiting() == 0 && MemoryReuse::lettingGoEnded() > endedBefore; },
                               test::patience);
    }
};

TEST_F(DocumentMemory, ALargeDocumentOpenedAgainAndAgainThenANewOneGivesItsMemoryBack)
{
    const QString large = path(QStringLiteral("large.quorl")), small = path(QStringLiteral("small.quorl"));
    for (const auto &[file, count] : {std::pair(large, 100'000), std::pair(small, 1'000)}) {
        QString failure;
        ASSERT_TRUE(writeDocumentFile(manyLayers(count), file, &failure)) << failure.toStdString();
    }
    const FormatPreset square{QStringLiteral("Square"), 1080, 1080, {}};
    // A small one of the same layers first, opened and replaced: the code and the caches that
    // any document needs are the window's before the first open of the large one.
    quint64 given = MemoryReuse::lettingGoEnded();
    ASSERT_TRUE(QCoro::waitFor(model().load(small)));
    ASSERT_TRUE(settled(given));
    given = MemoryReuse::lettingGoEnded();
    model().newDocument(square);
    ASSERT_TRUE(settled(given));
    const quint64 before = residentBytes();

    std::vector<quint64> opened;
    for (int i = 0; i < 5; ++i) {
        given = MemoryReuse::lettingGoEnded();
        ASSERT_TRUE(QCoro::waitFor(model().load(large))) << i;
        ASSERT_EQ(model().document().layers().size(), 100'000);
        ASSERT_TRUE(settled(given)) << i;
        opened.push_back(residentBytes());
    }
    given = MemoryReuse::lettingGoEnded();
    model().newDocument(square);
    ASSERT_TRUE(settled(given));
    const quint64 after = residentBytes();

    const auto mb = [](quint64 bytes) { return std::to_string(bytes >> 20) + " MB"; };
    std::string seen = "before " + mb(before) + ", opened";
    for (const quint64 r : opened)
        seen += ' ' + mb(r);
    seen += ", new " + mb(after);
    // The first open takes what the document and its views take; each later one no more.
    EXPECT_GT(opened.front(), before + (40 << 20)) << seen;
    EXPECT_LE(opened.back(), opened.front() * 13 / 10) << seen;
    EXPECT_LE(after, before * 6 / 5) << seen;
}

}  // namespace
}  // namespace quorl
