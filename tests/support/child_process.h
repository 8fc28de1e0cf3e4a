#pragma once
// Running a test in a child process of its own: for what a process does only once (connecting to
// the sound server, loading a library at its first use), which earlier tests in the same process
// would otherwise have done already.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace quorl::test {

// Runs one test of this binary (its full name) in a child process; true when it passed. Its output goes to the log.
// The child has a home of its own: the takes it records land in its own Music folder, where no
// other suite running at the same time lists or deletes them. `arguments` go to the child's Qt
// ("-platform xcb").
inline bool runChild(const QString &test, QProcessEnvironment env, const QStringList &arguments = {})
{
    QTemporaryDir home;
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_MUSIC_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--gtest_filter=") + test} + arguments);
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray out = child.readAll();
    std::fprintf(stderr, "%s", out.constData());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && out.contains("[  PASSED  ] 1 test");
}

// Whether the calling test is to go on here. Outside a fresh process it runs the same test again
// in one (a child where nothing else ran before), records that run's outcome and answers false,
// and the test returns; in that child it answers true.
inline bool inFreshProcess()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    const char *key = "QUORL_FRESH_PROCESS_TEST";
    if (qEnvironmentVariable(key) == name)
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(key), name);
    EXPECT_TRUE(runChild(name, env)) << name.toStdString() << " failed in its own process";
    return false;
}

}  // namespace quorl::test
