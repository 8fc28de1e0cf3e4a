/*
 * Checks what surrounds the self-test's checks: the exit status and text made from the report
 * lines, the output path taken from the command line, the writing of the final frame, and the
 * choice of the folder for check files. The frame and folder tests work on real files in temporary
 * folders and plant content beforehand, so that a wrong overwrite or deletion shows up as changed
 * bytes. The lock test plays a second run from within the same process.
 */
#include "selftest/check_folder.h"
#include "selftest/self_test.h"

#include "model/document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorl;

namespace {

// A file that cannot be opened reads as empty, so callers compare with non-empty bytes; that way a
// deleted file fails the comparison too.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves just this helper, which must return void for it, and the calling test goes
// on. The bytes are flushed when the QFile closes at the end of the scope.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(SelfTestReport, OnlyALineThatBeginsWithFailFails)
{
    struct Case {
        QStringList lines;
        int status;
    };
    const Case cases[] = {
        {{QStringLiteral("PASS  a"), QStringLiteral("PASS  b")}, 0},
        {{QStringLiteral("PASS  a"), QStringLiteral("FAIL  b"), QStringLiteral("PASS  c")}, 1},
        {{QStringLiteral("PASS  FAIL in the name"), QStringLiteral("PASS  ends in FAIL")}, 0},
        {{QStringLiteral("FAILED  b")}, 1},  // the word at the start is what counts
        {{}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelfTest::exitStatus(c.lines), c.status) << c.lines.join(u'|').toStdString();
}

TEST(SelfTestReport, EveryLineEndsWithALineFeedInUtf8)
{
    EXPECT_EQ(SelfTest::reportText({QStringLiteral("PASS  a"), QString::fromUtf8("FAIL  sound speed 2\u00d7")}),
              QByteArray("PASS  a\nFAIL  sound speed 2\xc3\x97\n"));
    EXPECT_EQ(SelfTest::reportText({}), QByteArray());

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 54 lines of 26 bytes, 1404 in all. Writer and reader are the same thread, so the text has to
    // fit into the pipe's buffer; a larger one would block in the write before the read is
    // reached.
    const QByteArray text = SelfTest::reportText(QStringList(54, QStringLiteral("PASS  a check with a name")));
    SelfTest::writeReport(fds[1], text);
    ::close(fds[1]);
    // One byte more than expected, so that surplus output would raise the count read.
    QByteArray received(text.size() + 1, '\0');
    EXPECT_EQ(::read(fds[0], received.data(), size_t(received.size())), text.size());
    ::close(fds[0]);
}

TEST(SelfTestReport, TheSwitchValueIsTheFirstOneGiven)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> path;
    };
    // An empty value and no value differ: "--selftest=" gives an empty string, while a switch
    // without "=" gives nullopt even when a path follows as the next argument. The value is all
    // that follows the first "=", so "x=y" survives whole.
    const Case cases[] = {
        {{QStringLiteral("quorl"), QStringLiteral("--selftest=a.png"), QStringLiteral("--selftest=b.png")}, QStringLiteral("a.png")},
        {{QStringLiteral("quorl"), QStringLiteral("--selftest=")}, QString()},
        {{QStringLiteral("quorl"), QStringLiteral("--selftest"), QStringLiteral("out.png")}, std::nullopt},
        {{QStringLiteral("quorl"), QStringLiteral("--selftester=x")}, std::nullopt},
        {{QStringLiteral("quorl"), QStringLiteral("--selftest=x=y")}, QStringLiteral("x=y")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelfTest::outputPath(c.arguments), c.path) << c.arguments.join(u' ').toStdString();
}

// The frame replaces the file whole, or not at all.
TEST(SelfTestFinalFrame, WrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    QuorlDocument doc;
    doc.width = 30;
    doc.height = 20;

    SelfTestServices services = SelfTestServices::standard();
    ASSERT_TRUE(SelfTest::writeFinalFrame(doc, path, services));
    QImage written(path);
    EXPECT_EQ(written.size(), QSize(30, 20));

    struct Case {
        const char *what;
        std::function<std::optional<QImage>(const QuorlDocument &, double, double)> render;
        QString path;
    };
    // The first two cases break the renderer and aim at the good path; the last two keep the
    // working renderer and aim at a path that cannot be written.
    const Case cases[] = {
        {"no image", [](const QuorlDocument &, double, double) { return std::optional<QImage>(); }, path},
        {"an image no PNG encoder takes", [](const QuorlDocument &, double, double) { return std::optional<QImage>(QImage()); }, path},
        {"a folder that does not exist", services.renderFrame, dir.filePath(QStringLiteral("missing/out.png"))},
        {"an empty path", services.renderFrame, QString()},
    };
    // Replaces the PNG of the successful write with known bytes, so any later touch of the file is
    // visible.
    writeAll(path, "old");
    for (const Case &c : cases) {
        // A fresh copy per case keeps one case's renderer out of the next.
        SelfTestServices failing = services;
        failing.renderFrame = c.render;
        EXPECT_FALSE(SelfTest::writeFinalFrame(doc, c.path, failing)) << c.what;
        EXPECT_EQ(readAll(path), QByteArray("old")) << c.what;
    }
    // Hidden files are listed as well, so a temporary file left by a failed write would be found
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.png")});
}

// An earlier run's files never reach a new run, and nothing another account placed is followed.
TEST(SelfTestFolder, FreshPrivateAndNeverThroughALink)
{
    QTemporaryDir base;
    // The usual folder carries the user id in its name, which keeps accounts that share a
    // temporary folder apart.
    const QString own = base.filePath(QStringLiteral("quorl-selftest-") + QString::number(::getuid()));

    ASSERT_EQ(SelfTestFolder::prepare(base.path()), own);
    writeAll(own + QStringLiteral("/selftest-texture.png"), "stale");
    // Opens the folder to everyone, so the next prepare() has to restore the mode as well as
    // remove the stale file.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    ASSERT_EQ(SelfTestFolder::prepare(base.path()), own);
    EXPECT_TRUE(QDir(own).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission bits, of which just the
    // owner's may be set.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    struct Case {
        const char *what;
        std::function<void()> plant;
    };
    QTemporaryDir elsewhere;
    const QString bait = elsewhere.filePath(QStringLiteral("selftest-texture.png"));
    const Case cases[] = {
        {"a link to another folder", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), own)); }},
        {"a file", [&] { writeAll(own, "not a folder"); }},
    };
    for (const Case &c : cases) {
        // Both removals are needed, since own may be a folder, a link or a file after the previous
        // case. The bait is written after them because removing recursively through a link can
        // reach the folder behind it.
        QDir(own).removeRecursively();
        QFile::remove(own);
        writeAll(bait, "kept");
        c.plant();
        // With own taken by something that is not a folder, prepare() must still deliver: another
        // folder, empty, with the bait behind the link unchanged.
        const QString folder = SelfTestFolder::prepare(base.path());
        EXPECT_FALSE(folder.isEmpty()) << c.what;
        EXPECT_NE(folder, own) << c.what;
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << c.what;
        EXPECT_EQ(readAll(bait), QByteArray("kept")) << c.what;
        QDir(folder).removeRecursively();
    }
}

// Two runs at once: the second must not empty the folder the first is still reading and writing
// (its save/load check then failed), and takes one of its own; once the first has ended, the
// usual folder serves again.
TEST(SelfTestFolder, AFolderInUseByAnotherRunIsLeftToIt)
{
    QTemporaryDir base;
    const QString own = base.filePath(QStringLiteral("quorl-selftest-") + QString::number(::getuid()));
    ASSERT_TRUE(QDir().mkpath(own));
    writeAll(own + QStringLiteral("/selftest.quorl"), "the other run's");

    // The other run, as a process holds it: a lock on its own open of the folder's lock file.
    const int other = ::open(QFile::encodeName(own + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // flock() locks belong to the open file, not to the process, so this descriptor conflicts with
    // a separate open of the same file even inside one process. LOCK_NB makes a failure show at
    // once instead of waiting.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    const QString folder = SelfTestFolder::prepare(base.path());
    EXPECT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, own);
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(readAll(own + QStringLiteral("/selftest.quorl")), QByteArray("the other run's"));

    ::close(other);
    // Closing the sole descriptor released the lock, so the usual folder is handed out again, and
    // now its old content does go.
    EXPECT_EQ(SelfTestFolder::prepare(base.path()), own);
    EXPECT_TRUE(QDir(own).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}
