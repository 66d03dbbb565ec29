// The one main() of every test program: GoogleTest inside a Qt application, so that
// tests can run the event loop (QCoro::waitFor, QSignalSpy::wait, QTest::qWait).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The tests' own deployment settings, never the machine's or the user's.
    qputenv("XDG_CONFIG_HOME", CORVANE_TEST_CONFIG_DIR);
    qputenv("XDG_CONFIG_DIRS", CORVANE_TEST_CONFIG_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
