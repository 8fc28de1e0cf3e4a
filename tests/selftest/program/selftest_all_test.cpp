// The program's own self-test, run as a user runs it: `quorl --selftest=out.png` offscreen, with
// a home, settings, caches and a temporary folder of its own.

#include "../check_names.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment privateEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString names[][2] = {{QStringLiteral("HOME"), QStringLiteral("home")},
                                {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config")},
                                {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("cache")},
                                {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")},
                                {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("runtime")},
                                {QStringLiteral("TMPDIR"), QStringLiteral("tmp")}};
    for (const auto &[variable, folder] : names) {
        QDir(home.path()).mkpath(folder);
        QFile::setPermissions(home.filePath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(variable, home.filePath(folder));
    }
    return env;
}

}  // namespace

TEST(SelfTestProgram, EveryCheckPassesAndTheFinalFrameIsWritten)
{
    QTemporaryDir home;
    const QString output = home.filePath(QStringLiteral("out.png"));
    QProcess quorl;
    quorl.setProcessEnvironment(privateEnvironment(home));
    quorl.start(QStringLiteral(QUORL_BINARY), {QStringLiteral("--selftest=") + output});
    // Half a minute beside busy loops, and more on a machine busier still: the wait is only a
    // safety net, within ctest's own.
    ASSERT_TRUE(quorl.waitForFinished(600000));
    const QByteArray errors = quorl.readAllStandardError();
    EXPECT_EQ(quorl.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quorl.exitCode(), 0) << errors.toStdString();

    ASSERT_TRUE(errors.endsWith('\n'));
    QStringList report;
    for (const QString &line : QString::fromUtf8(errors).split(u'\n'))
        if (line.startsWith(QLatin1String("PASS")) || line.startsWith(QLatin1String("FAIL")))
            report.append(line);
    const QStringList &names = quorltest::checkNames();
    ASSERT_EQ(report.size(), names.size()) << errors.toStdString();
    for (qsizetype i = 0; i < report.size(); ++i) {
        EXPECT_TRUE(report[i].startsWith(QLatin1String("PASS  "))) << report[i].toStdString();
        EXPECT_TRUE(quorltest::nameMatches(report[i].mid(6), names[i])) << report[i].toStdString();
    }

    const QImage frame(output);
    EXPECT_EQ(frame.size(), QSize(1080, 1350));
    // The check files went into the run's own temporary folder, nowhere else.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first().startsWith(
        QLatin1String("quorl-selftest-")));
}
