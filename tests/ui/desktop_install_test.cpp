/*
 * Installs the built program into a temporary prefix with cmake and checks the result by running
 * things against it. Each external command goes through one helper that folds its exit code and
 * merged output into a single value. The checks build on one another: the install must succeed
 * before the installed program renders a generated PDF, the launcher is validated and a probe
 * resolves a file name through the prefix's type database.
 */
#include "../pdf/pdf_writer.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A status of -1 stands for a program that did not start, crashed or ran out of time, so a
// comparison with 0 fails for these too.
struct Outcome {
    int status = -1;
    QString output;
};

Outcome run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Two minutes at most. On a timeout the output is dropped, and the QProcess destructor kills
    // the child on return.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

}  // namespace

// `cmake --install` into a fresh prefix gives the desktop a valid launcher for the program and
// the bridge, an icon and the document type.
TEST(DesktopInstall, InstallsAValidLauncherAndTheDocumentType)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Only looked up, never run here: the type cache checked below comes from the install step.
    const QString updateMime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    ASSERT_FALSE(validate.isEmpty() || updateMime.isEmpty()) << "desktop-file-utils and shared-mime-info come with scripts/deps.sh";

    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const Outcome install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(QUORL_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.status, 0) << install.output.toStdString();

    const QDir root(prefix.path());
    for (const char *file : {"bin/quorl", "bin/quorl-mcp", "share/applications/quorl.desktop", "share/icons/hicolor/scalable/apps/quorl.svg",
                             "share/mime/packages/quorl.xml"})
        EXPECT_TRUE(QFileInfo::exists(root.filePath(QString::fromLatin1(file)))) << file;
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("bin/quorl"))).isExecutable());

    // The installed program loads its modules from the prefix: a PDF imports through its own.
    {
        // The block closes the file, so its bytes are flushed before the program opens it.
        QFile pdf(root.filePath(QStringLiteral("page.pdf")));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write(quorl::test::makePdf({{"0 0 1 rg 0 0 612 792 re f"}}));
    }
    QProcessEnvironment traced = QProcessEnvironment::systemEnvironment();
    traced.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Makes glibc's loader report each file it loads on standard error, which the merged channels
    // put into the output searched below.
    traced.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const Outcome render = run(root.filePath(QStringLiteral("bin/quorl")),
                               {QStringLiteral("--render"), root.filePath(QStringLiteral("page.png")), QStringLiteral("0"),
                                root.filePath(QStringLiteral("page.pdf"))},
                               traced);
    EXPECT_EQ(render.status, 0) << render.output.toStdString();
    // The open part after lib admits directories such as lib64; the escaped prefix rules out a
    // module loaded from the build tree.
    const QRegularExpression fromPrefix(QStringLiteral("file=") + QRegularExpression::escape(prefix.path())
                                        + QStringLiteral("/lib[^ ]*/quorl/quorl-pdf\\.so "));
    EXPECT_TRUE(render.output.contains(fromPrefix)) << render.output.right(4000).toStdString();
    // The middle of the 612 by 792 page, filled with blue. A missing image gives an invalid
    // colour, whose rgb is black, so it fails too.
    EXPECT_EQ(QImage(root.filePath(QStringLiteral("page.png"))).pixelColor(306, 396).rgb(), QColor(0, 0, 255).rgb());

    const Outcome valid = run(validate, {root.filePath(QStringLiteral("share/applications/quorl.desktop"))});
    EXPECT_EQ(valid.status, 0) << valid.output.toStdString();
    // The validator can print warnings and still exit with 0, so silence is required as well.
    EXPECT_TRUE(valid.output.trimmed().isEmpty()) << valid.output.toStdString();

    // The install updated the prefix's type database; a process that reads it resolves the
    // document's extension to our type, a kind of JSON.
    ASSERT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("share/mime/mime.cache"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The prefix comes first; /usr/share supplies the system's own types.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("share")) + QStringLiteral(":/usr/share"));
    // A directory that does not exist, so that the user's own type definitions cannot sway the
    // result.
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("no-user-data")));
    const Outcome probe = run(QStringLiteral(QUORL_MIME_PROBE), {QStringLiteral("x.quorl")}, env);
    ASSERT_EQ(probe.status, 0) << probe.output.toStdString();
    const QStringList lines = probe.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("application/x-quorl"));
    EXPECT_TRUE(lines.contains(QStringLiteral("application/json"))) << probe.output.toStdString();
}
