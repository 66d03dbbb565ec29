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

#include <Halyard/gst/PipelineWorker.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The tests' own deployment settings, never the machine's or the user's.
    qputenv("XDG_CONFIG_HOME", CORVANE_TEST_CONFIG_DIR);
    qputenv("XDG_CONFIG_DIRS", CORVANE_TEST_CONFIG_DIR);
    // A data folder of the run's own (the pending call reports of calls made in tests), never the user's.
    const QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORVANE_TEST_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Quit the way the app does, through the event loop: what ends when the application quits (the
    // network sessions of clients that a test's unanswered request still holds) ends here too, before
    // the application goes, and nothing runs on into the process's exit.
    QMetaObject::invokeMethod(
        &app, []() { TestApplication::exit(0); }, Qt::QueuedConnection);
    TestApplication::exec();
    // The media of the tests' calls stops before the exit cleans up the libraries it uses.
    halyard::PipelineWorker::finishAll(halyard::PipelineWorker::exitBound);
    return result;
}
