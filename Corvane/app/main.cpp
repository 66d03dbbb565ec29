// corvane: the desktop softphone. One window; one running instance per desktop session.
#include "Corvane/app/AppModel.h"
#include "Corvane/app/OpenedLink.h"
#include "Corvane/app/SingleInstance.h"
#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/phone/Phone.h"
#include "Corvane/ui/AppIdentity.h"
#include "Corvane/ui/MainWindow.h"

#include <Halyard/gst/GStreamer.h>
#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/log/Logger.h>

#include <QApplication>
#include <QUrl>

int main(int argc, char** argv)
{
    // The voice library logs from its first object on, at its own level until a configuration sets
    // the app's: the app's holds from the start.
    halyard::Logger::shared().setVerboseLevel(corvane::Phone::voiceLogLevel);
    QApplication app(argc, argv);
    corvane::ui::nameApplication();

    // The one thing the app reads from its arguments: a link the desktop asks it to open (it is the
    // handler of corvane: links). Taken once the application has removed its own options, and then
    // wiped from the arguments, where other users could read its enrolment token.
    const QUrl opened = corvane::takeOpenedLink(argc, argv);

    corvane::SingleInstance instance;
    if (!instance.claim() && instance.handOver(opened))
        return 0;

    // GStreamer before anything that uses it, with its own crash handler off, so that a crash reads as
    // what it is; not before the hand-over, which needs none of it.
    halyard::gstreamer::start();
    // Made before everything that makes calls, so that it goes after them: their media has stopped
    // before the exit cleans up the libraries it uses.
    const halyard::PipelineWorker::ExitWait mediaStopped;

    UpdatePluginHost updates;
    corvane::AppModel model;
    corvane::ui::MainWindow window(model, updates);
    QObject::connect(&instance, &corvane::SingleInstance::opened, &model, &corvane::AppModel::open);
    QObject::connect(&instance, &corvane::SingleInstance::activationRequested, &window,
        &corvane::ui::MainWindow::bringForward);
    window.show();
    if (!opened.isEmpty())
        model.open(opened);
    return QApplication::exec();
}
