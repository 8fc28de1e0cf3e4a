#include "../pdf/pdf_test_support.h"
#include "../render/movie_probe.h"
#include "editor/demo_scene.h"
#include "model/document.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "quorl_process.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quorl;

namespace {

using quorltest::ProcessRun;

ProcessRun runQuorl(const QStringList &arguments) { return quorltest::runOffscreen(QStringLiteral(QUORL_BINARY), arguments); }

class HeadlessRender : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const QString &file, const QByteArray &bytes) const
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

}  // namespace

TEST_F(HeadlessRender, WritesTheDemoPosterAsPng)
{
    const ProcessRun run = runQuorl({QStringLiteral("--render"), path("out.PNG")});
    EXPECT_EQ(run.status, 0) << run.standardError.toStdString();
    const QImage image(path("out.PNG"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1080, 1350));
    // The paper colour of the poster in a corner no layer reaches.
    EXPECT_EQ(image.pixelColor(1079, 1349).rgb(), QColor(244, 243, 238).rgb());
}

TEST_F(HeadlessRender, WritesTheDemoDocument)
{
    const ProcessRun run = runQuorl({QStringLiteral("--render"), path("demo.quorl")});
    ASSERT_EQ(run.status, 0) << run.standardError.toStdString();
    QFile file(path("demo.quorl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QuorlDocument doc = readDocument(file.readAll());
    EXPECT_EQ(doc.width, 1080);
    EXPECT_EQ(doc.layers().size(), DemoScene::make().layers().size());
}

TEST_F(HeadlessRender, RendersAGivenDocumentAtAGivenTime)
{
    QuorlDocument doc;
    doc.width = 40;
    doc.height = 30;
    doc.setBackground(RGBA(0, 0, 1, 1));
    write(path("in.quorl"), writeDocument(doc));
    const ProcessRun run = runQuorl({QStringLiteral("--render"), path("frame.png"), QStringLiteral("not-a-number"), path("in.quorl")});
    ASSERT_EQ(run.status, 0) << run.standardError.toStdString();
    const QImage image(path("frame.png"));
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixelColor(20, 15).rgb(), QColor(0, 0, 255).rgb());
}

TEST_F(HeadlessRender, FailuresEndWithStatusOneAndAMessage)
{
    write(path("damaged.quorl"), "{\"width\": 10, \"height\":");
    struct Case {
        QStringList arguments;
        const char *message;
    };
    const Case cases[] = {
        {{QStringLiteral("--render"), path("a.png"), QStringLiteral("3"), path("damaged.quorl")}, "damaged.quorl"},
        {{QStringLiteral("--render"), path("a.png"), QStringLiteral("3"), path("missing.quorl")}, "missing.quorl"},
        {{QStringLiteral("--render"), path("missing-folder/a.mp4")}, "Export failed: Video export failed: "},
        {{QStringLiteral("--render"), path("missing-folder/a.png")}, ""},
    };
    for (const Case &c : cases) {
        const ProcessRun run = runQuorl(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.standardError.contains(QString::fromLatin1(c.message))) << run.standardError.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("a.png")));
}

TEST_F(HeadlessRender, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile)
{
    // Under a limit smaller than any of these outputs (as a full quota would be): a failure in the
    // program's words, the earlier file as it was, and nothing else left in the folder.
    const char *const names[] = {"demo.quorl", "frame.png", "motion.mp4"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        write(path(name), "earlier");
        const ProcessRun run = quorltest::runOffscreen(QStringLiteral(QUORL_BINARY), {QStringLiteral("--render"), path(name)}, 120000, [] {
            const rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        // -1: ended by a signal (the file size limit's own, before it was ignored).
        EXPECT_EQ(run.status, 1) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains(QStringLiteral("File too large"))) << run.standardError.toStdString();
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QString::fromLatin1(name)});
        file.remove();
    }
}

TEST_F(HeadlessRender, ExportsTheDemoPostersMotionAsHalfSizeH264)
{
    // Any other extension is a movie, and it is always H.264 in MPEG-4.
    const ProcessRun run = runQuorl({QStringLiteral("--render"), path("motion.mov")});
    ASSERT_EQ(run.status, 0) << run.standardError.toStdString();
    const quorl::test::MovieProbe probe = quorl::test::probeMovie(path("motion.mov"));
    EXPECT_EQ(probe.brand, QStringLiteral("isom"));
    const quorl::test::StreamProbe v = *probe.stream(AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.codec, QStringLiteral("h264"));
    EXPECT_EQ(v.width, 540);
    EXPECT_EQ(v.height, 674);  // 675 made even
    const QuorlDocument demo = DemoScene::make();
    EXPECT_EQ(v.frames, std::llround(demo.duration * demo.fps));
    EXPECT_DOUBLE_EQ(v.duration, demo.duration);
}

TEST_F(HeadlessRender, AKilledMovieExportLeavesNothingBehind)
{
    // Killed while the movie is being written, twice over: no half movie, no hidden leftover.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUORL_BINARY), {QStringLiteral("--render"), path("motion.mp4")});
        ASSERT_TRUE(process.waitForStarted());
        // Wait until the process holds a file in the folder: the movie is being written.
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
        bool writing = false;
        for (QDeadlineTimer deadline(60000); !writing && !deadline.hasExpired();) {
            for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                char target[4096];
                const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
                writing = writing || (n > 0 && QString::fromLocal8Bit(target, n).startsWith(dir.path() + u'/'));
            }
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing);
        process.kill();
        ASSERT_TRUE(process.waitForFinished());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }
}

// "--render" as the last argument starts the application normally: see ProgramRun in
// program_start_test.cpp, which runs it with private settings and ends it.

TEST_F(HeadlessRender, TextureStatisticsComeAfterACompleteRender)
{
    const ProcessRun stats = runQuorl({QStringLiteral("--mode=motion"), QStringLiteral("--texture-stats")});
    EXPECT_EQ(stats.status, 0);
    const QStringList lines = stats.standardOutput.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 6) << stats.standardOutput.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("grain "))) << lines[0].toStdString();

    // A complete --render ends the process before the statistics are looked at.
    const ProcessRun render = runQuorl({QStringLiteral("--texture-stats"), QStringLiteral("--render"), path("x.quorl")});
    EXPECT_EQ(render.status, 0);
    EXPECT_TRUE(render.standardOutput.isEmpty());
    EXPECT_TRUE(QFile::exists(path("x.quorl")));
}

// Statistics that never reach their reader fail the run in words, as a render that cannot be
// written does: a script must not take an empty or cut short output for the report.
TEST_F(HeadlessRender, TextureStatisticsThatCannotBeWrittenFail)
{
    const ProcessRun run = quorltest::runOffscreen(QStringLiteral(QUORL_BINARY), {QStringLiteral("--texture-stats")}, 120000, [] {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full >= 0)
            ::dup2(full, STDOUT_FILENO);
    });
    EXPECT_EQ(run.status, 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("Couldn\u2019t write the texture statistics: No space left on device.")))
        << run.standardError.toStdString();
}

TEST_F(HeadlessRender, RendersAChosenPageOfAPdfOrIllustratorFile)
{
    // Two pages painted red and blue all over: the paint becomes each artboard's paper.
    const QByteArray pdf = quorl::test::makePdf({{"1 0 0 rg 0 0 612 792 re f"}, {"0 0 1 rg 0 0 612 792 re f"}});
    for (const char *name : {"pages.pdf", "pages.AI"}) {
        write(path(name), pdf);
        const ProcessRun run = runQuorl({QStringLiteral("--render"), path("page.png"), QStringLiteral("0"), path(name), QStringLiteral("2")});
        ASSERT_EQ(run.status, 0) << name << run.standardError.toStdString();
        const QImage image(path("page.png"));
        EXPECT_EQ(image.size(), QSize(612, 792)) << name;
        EXPECT_EQ(image.pixelColor(306, 396).rgb(), QColor(0, 0, 255).rgb()) << name;
    }
    write(path("broken.pdf"), "%PDF-1.7 nothing else");
    const ProcessRun broken = runQuorl({QStringLiteral("--render"), path("b.png"), QStringLiteral("0"), path("broken.pdf")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_FALSE(broken.standardError.isEmpty());
}
