#include <QDir>
#include <QTemporaryDir>
#ifdef QUORL_TEST_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // gtest_discover_tests runs the binary without the test environment, so set it here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A home of each test's own: takes land in its Music folder, named by the second they start,
    // and tests running side by side would otherwise see (and delete) each other's files.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
#ifdef QUORL_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
