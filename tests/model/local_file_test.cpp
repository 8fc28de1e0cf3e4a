// Reading only regular files, and writing whole files or nothing.

#include "model/local_file.h"

#include "../support/file_contents.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

using namespace quorl;

namespace {

using test::contents;
using test::entries;
using test::put;

// Both ways of making the temporary: without a name, and the named fallback.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    // The switch is static and not tied to one AtomicFile, so it has to be set before a test body
    // opens its first file.
    void SetUp() override { AtomicFile::useNamedTemporariesForTesting(GetParam()); }
    void TearDown() override
    {
        // Both settings outlive the fixture. They are put back here because TearDown also runs
        // after a failed ASSERT has left the test early; otherwise an injected error or the named
        // way could reach later tests.
        AtomicFile::useNamedTemporariesForTesting(false);
        AtomicFile::failNextCommitForTesting(0);
    }
    QTemporaryDir dir;
    // Takes Latin-1 names only; the test with wider characters calls dir.filePath itself.
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

}  // namespace

TEST(LocalFileRead, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("doc.quorl");
    put(file, "{}");
    const QString fifo = dir.filePath("pipe.quorl");
    // Nobody opens the other end of this pipe, so an ordinary open for reading would wait for a
    // writer that never comes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_EQ(readRegularFile(file, 100).bytes, QByteArray("{}"));
    EXPECT_EQ(notRegularFile(file), std::nullopt);
    const struct {
        // Messages quote only the last part of the path. The temporary directory's name differs
        // from run to run, so its message is built from the path, and the wording for a missing
        // file comes from strerror.
        QString path;
        QString error;
    } refused[] = {
        {fifo, "\u201cpipe.quorl\u201d is not a regular file."},
        {dir.path(), QStringLiteral("\u201c%1\u201d is not a regular file.").arg(QFileInfo(dir.path()).fileName())},
        {"/dev/zero", "\u201czero\u201d is not a regular file."},
        {dir.filePath("gone.quorl"),
         QStringLiteral("Couldn\u2019t open \u201cgone.quorl\u201d: %1.").arg(QString::fromLocal8Bit(std::strerror(ENOENT)))},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.path.toStdString());
        const FileRead read = readRegularFile(r.path, 100);  // a blocking open of the pipe would hang here
        EXPECT_FALSE(read.bytes);
        EXPECT_EQ(read.error, r.error);
    }
    EXPECT_EQ(notRegularFile(fifo), "\u201cpipe.quorl\u201d is not a regular file.");
    EXPECT_EQ(notRegularFile(dir.filePath("gone.quorl")), std::nullopt);  // the opener says it is missing
    // The file holds two bytes, so a limit of 1 refuses it, while the limit of 100 above lets the
    // same file through.
    EXPECT_EQ(readRegularFile(file, 1).error, "Couldn\u2019t open \u201cdoc.quorl\u201d: the file is too large.");
}

TEST_P(AtomicFileTest, CommitReplacesTheFileAndKeepsWhoMayReadIt)
{
    const QString target = path("out.png");
    put(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    AtomicFile file(target);
    ASSERT_TRUE(file.open()) << file.failure().toStdString();
    ASSERT_EQ(file.write("new"), 3);
    EXPECT_EQ(contents(target), "old");  // nothing shows before the commit
    ASSERT_TRUE(file.commit()) << file.failure().toStdString();
    EXPECT_EQ(contents(target), "new");
    struct stat info {};
    ::stat(QFile::encodeName(target).constData(), &info);
    // st_mode also carries the file type, so the mask keeps just the permission bits: 0100640
    // becomes 0640. The old file was given that mode before the write, and the new contents must
    // come out under it.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The target standing alone shows that no temporary is left beside it, whichever way it was
    // made.
    EXPECT_EQ(entries(dir), QStringList{"out.png"});
}

TEST_P(AtomicFileTest, WritersByNameWriteThroughThePath)
{
    // As FFmpeg does: open the path it is given, write, close; then the commit.
    const QString target = path("movie.mp4");
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    // The path has to open a second time while the AtomicFile still has it open, also when the
    // temporary has no name in the directory.
    QFile byName(file.writablePath());
    ASSERT_TRUE(byName.open(QIODevice::WriteOnly));
    byName.write("frames");
    // QFile buffers what it is given, so closing is what gets "frames" into the file before the
    // commit puts it in place.
    byName.close();
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contents(target), "frames");
    EXPECT_EQ(entries(dir), QStringList{"movie.mp4"});
}

TEST_P(AtomicFileTest, FailuresLeaveTheOldFileAndNothingElse)
{
    const QString target = path("doc.quorl");
    put(target, "old");
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    {
        // Stands in for a full disk. It has to be set before the commit below, and the same error
        // number gives the text expected from failure().
        AtomicFile::failNextCommitForTesting(ENOSPC);
        // The inner blocks destroy their AtomicFile before the directory is listed, so the
        // cleaning up done on destruction is part of what is checked.
        AtomicFile full(target);
        ASSERT_TRUE(full.open());
        full.write("new");
        EXPECT_FALSE(full.commit());
        EXPECT_EQ(full.failure(), reason);
    }
    {
        AtomicFile dropped(target);
        ASSERT_TRUE(dropped.open());
        dropped.write("new");
    }  // never committed
    // One check covers both blocks: neither the failed commit nor the dropped write may touch the
    // old bytes or leave a second entry.
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir), QStringList{"doc.quorl"});

    AtomicFile nowhere(path("missing/doc.quorl"));
    // The parent directory is missing, so the failure already shows at open, before there is
    // anything to write or commit.
    EXPECT_FALSE(nowhere.open());
    EXPECT_EQ(nowhere.failure(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    QString failure;
    // The one-call form must hand out the same reason through its pointer as the object gives
    // through failure().
    EXPECT_FALSE(writeFileAtomically(path("missing/doc.quorl"), "x", &failure));
    EXPECT_EQ(failure, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST_P(AtomicFileTest, APipeOrSocketIsNotReplaced)
{
    // Renaming over it would leave a plain file where the pipe or socket was (or, for a run with
    // the right to, where a device was: the same check, not tried here on a real one).
    const QString fifo = path("pipe.quorl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketPath = path("socket.png");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // sun_path is a short fixed array and the temporary directory may have a long path. The
    // comparison is strict because memcpy copies no terminator: at least one zero byte of the
    // cleared address must remain after the name.
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    // It is bind, not socket, that makes the entry in the directory, so the socket has to be bound
    // before the loop looks at it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    for (const QString &target : {fifo, socketPath}) {
        SCOPED_TRACE(target.toStdString());
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &before), 0);
        QString failure;
        EXPECT_FALSE(writeFileAtomically(target, "new", &failure));
        EXPECT_EQ(failure, QStringLiteral("Not a regular file"));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // A rename over the target would bring in another inode, and a plain file would change the
        // type bits in st_mode. Both staying the same shows that the pipe or socket itself is
        // still there.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    ::close(listening);
    EXPECT_EQ(entries(dir), (QStringList{"pipe.quorl", "socket.png"}));
}

TEST_P(AtomicFileTest, NamesUpToTheFileSystemsLimitAreWritten)
{
    // 255 bytes is the limit of a name; the hidden temporary beside it must not need more.
    const QString names[] = {
        QString(251, u'n') + QStringLiteral(".png"),
        QString(83, QChar(0x6F22)) + QStringLiteral(".quorl"),  // three bytes a character: 255 in all
        QStringLiteral("\U0001F3A8").repeated(62) + QStringLiteral(".mp4"),  // four bytes and two UTF-16 units each
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // The names encode to 251 + 4 = 255, 83 × 3 + 6 = 255 and 62 × 4 + 4 = 252 bytes. The
        // limit counts bytes: the second name is only 89 characters long.
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        const QString target = dir.filePath(name);
        // The first round creates the file and the second replaces it, so a long name is tried
        // both with and without an existing target.
        for (const char *bytes : {"old", "new"}) {
            QString failure;
            EXPECT_TRUE(writeFileAtomically(target, bytes, &failure)) << failure.toStdString();
            EXPECT_EQ(contents(target), QByteArray(bytes));
        }
        EXPECT_EQ(entries(dir), QStringList{name});
        // Cleared away so that the next name's listing holds that name alone.
        QFile::remove(target);
    }
}

TEST_P(AtomicFileTest, LeftoversOfAKilledWriteGoWithTheNextWrite)
{
    // Parts a minute old are leftovers; a fresh one may be another write's, and other names'
    // parts are not ours.
    const QStringList parts{".out.mp4.1f2e.part", ".out.mp4.77.part", ".other.mp4.1f2e.part"};
    for (const QString &name : parts)
        put(dir.filePath(name), "part");
    // An hour is well past the minute after which a part counts as a leftover, so a slow run
    // cannot blur the difference. The times are set after all the parts are written, since writing
    // would renew them.
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const utimbuf old{hourAgo, hourAgo};
    ::utime(QFile::encodeName(dir.filePath(parts[0])).constData(), &old);
    ::utime(QFile::encodeName(dir.filePath(parts[2])).constData(), &old);

    QString failure;
    ASSERT_TRUE(writeFileAtomically(path("out.mp4"), "movie", &failure)) << failure.toStdString();
    // Of the three parts only .out.mp4.1f2e.part goes: it is old and belongs to this target. The
    // .77 part stays because it is fresh, and the other.mp4 part stays despite its age because of
    // its name.
    EXPECT_EQ(entries(dir), (QStringList{".other.mp4.1f2e.part", ".out.mp4.77.part", "out.mp4"}));
}

// Runs every TEST_P above twice and puts the way used into the test's name, so a failure tells
// which kind of temporary it came from.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Named" : "WithoutName"; });
