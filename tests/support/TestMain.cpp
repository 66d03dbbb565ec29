// The one main() of every test program: GoogleTest inside a Qt application, so that
// tests can run the event loop (QCoro::waitFor, QSignalSpy::wait, QTest::qWait). Programs that show
// widgets get a widget application on the offscreen platform (also when ctest lists their tests).
#ifdef CORVANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORVANE_TEST_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
