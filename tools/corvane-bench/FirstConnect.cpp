/*
 * A benchmark of the app's first connection, run as a parent that starts child processes of this
 * same program. Each child starts the app as its entry does and shows the window. Through
 * `measure`, it times the first paint, the longest main-thread block until the line is ready, and
 * the longest block around a first call. It prints these as one prefixed line. The parent runs the
 * child twice on each FreshDesktop, first opened with the enrolment link and then with none, and
 * reads that line back from the child's standard output.
 */
#include "FirstConnect.h"

#include "EngineCall.h"
#include "EventLoop.h"
#include "FreshDesktop.h"
#include "StallMeter.h"
#include "StallStacks.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/app/SingleInstance.h"
#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/phone/MicrophonePermission.h"
#include "Corvane/ui/AppIdentity.h"
#include "Corvane/ui/MainWindow.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/RootView.h"

#include <Halyard/gst/GStreamer.h>
#include <Halyard/gst/GstElementPreload.h>
#include <Halyard/log/Logger.h>

#include <QApplication>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>

using halyard::GstEngineOptions;

// Passed by the parent on the child's command line, and looked for by the child in its own
// arguments, so both sides must use these same strings.
const QString kFirstConnectChild = QStringLiteral("--first-connect-child");
const QString kStallStacks = QStringLiteral("--stall-stacks");

namespace {

// The StallMeter's tick, which longestBlock takes off every gap because a gap includes one tick
// interval even when nothing blocked.
constexpr int kTickMs = 2;
// How long the user takes to agree to the link, and to dial once the line is ready.
constexpr int kUserMs = 1000;
// Sound runs this long after the call goes active before the call stall is read, so the first
// moments of media are part of the call figure.
constexpr int kSoundMs = 500;
// The limit for each wait in `measure`; any step that takes longer ends the run with no figures.
constexpr int kStepLimitMs = 30000;
// With --stall-stacks: the blocks whose stacks are taken, and how often while one lasts.
constexpr int kStackThresholdMs = 50;
constexpr int kStackSampleMs = 20;
// Marks the child's figures line, so the parent can pick it out among whatever else the child
// writes to its standard output.
const QString kLinePrefix = QStringLiteral("first-connect ");

// Why a run stopped short, on the standard error.
std::nullopt_t stopped(const QString& why)
{
    // Returns std::nullopt_t so that a function returning std::optional<FirstConnect> can write
    // `return stopped(...)` and give up in one line.
    QTextStream(stderr) << "corvane-bench: " << why << Qt::endl;
    return std::nullopt;
}

// The longest block of the main thread since `meter` was made.
double longestBlock(StallMeter& meter)
{
    // A gap of 52 ms gives a 50 ms block. A gap shorter than the tick, such as 1.5 ms, would come
    // out negative and is clamped to 0.
    return std::max(0.0, meter.longestGapMs() - kTickMs);
}

// Notes when the widget it watches first paints.
class FirstPaint final : public QObject {
public:
    // Holds only a reference to `sinceStart`, so the timer must outlive this object.
    FirstPaint(QWidget& widget, const QElapsedTimer& sinceStart)
        : m_sinceStart(sinceStart)
    {
        widget.installEventFilter(this);
    }
    // Set once, at the first Paint event; later paints leave it unchanged.
    std::optional<double> atMs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !atMs)
            atMs = double(m_sinceStart.nsecsElapsed()) / 1e6;
        // Passes every event on, so the filter only watches and never stops a paint from reaching
        // the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_sinceStart;
};

// The steps are: the window is shown and painted, the app asks to link and the user agrees
// (linking only), the line becomes ready, the user dials, the call goes active, and sound plays.
// Each StallMeter starts at its phase's start and is read at its end. Any failed wait returns
// none.
std::optional<FirstConnect> measure(corvane::AppModel& model, corvane::ui::MainWindow& window,
    const std::optional<QUrl>& link, const QElapsedTimer& sinceStart)
{
    using corvane::Phone;
    FirstConnect figures;
    // Made before show() so that the very first Paint event reaches the filter.
    const FirstPaint paint(window, sinceStart);
    window.show();
    // The link is opened right after show and before waiting for the paint, so enrolment may
    // overlap the first paint.
    if (link)
        model.open(*link);
    if (!runUntil([&paint]() { return paint.atMs.has_value(); }, kStepLimitMs))
        return stopped(QStringLiteral("the window did not paint"));
    figures.shownMs = *paint.atMs;
    // Started only after the first paint, so the work before the window appears is counted in
    // shownMs and not here.
    StallMeter connecting(kTickMs);
    if (link) {
        // Waits for the link question to appear, waits as a user would, then presses its action
        // button, which is what lets enrolment go on.
        if (!runUntil([&window]() { return window.rootView()->linkQuestion() != nullptr; }, kStepLimitMs))
            return stopped(QStringLiteral("the app did not ask whether to link"));
        runFor(kUserMs);
        window.rootView()->linkQuestion()->actionButton()->click();
    }
    // On failure, the app model's problem is preferred; the phone status's problem is used only
    // when the model has none.
    if (!runUntil([&model]() { return model.phone().status() == Phone::Status::ready(); }, kStepLimitMs))
        return stopped(QStringLiteral("the line did not get ready: %1")
                           .arg(model.problem().value_or(model.phone().status().problem)));
    figures.connectStallMs = longestBlock(connecting);

    // Starts at the moment the line is ready, so the call stall covers the user's pause, the dial,
    // and the sound that follows.
    StallMeter calling(kTickMs);
    runFor(kUserMs);
    model.phone().dial(QStringLiteral("1001"), QStringLiteral("Front desk"));
    const auto active = [&model]() {
        return model.phone().call() && model.phone().call()->state == Phone::CallInfo::State::active;
    };
    if (!runUntil(active, kStepLimitMs))
        return stopped(QStringLiteral("the first call did not go active: %1")
                           .arg(model.phone().note().value_or(QStringLiteral("no note"))));
    runFor(kSoundMs);
    figures.callStallMs = longestBlock(calling);
    // The call is hung up and the loop runs a little longer, so the hang-up is handled before
    // `model` and `window` are destroyed by the caller.
    model.phone().hangUp();
    runFor(300);
    return figures;
}

} // namespace

// The arguments after the program path and kFirstConnectChild are, in any order, an optional
// kStallStacks and then the link. For example, `--stall-stacks L` gives stallStacks true and the
// link L, while no further arguments give no link, which is the linked run.
int runFirstConnectChild(int argc, char** argv, const QElapsedTimer& sinceStart)
{
    // As the app's entry starts it.
    halyard::Logger::shared().setVerboseLevel(corvane::Phone::voiceLogLevel);
    QApplication app(argc, argv);
    corvane::ui::nameApplication();
    QStringList arguments = QApplication::arguments().mid(2);
    const bool stallStacks = arguments.removeAll(kStallStacks) > 0;
    const std::optional<QUrl> link
        = arguments.isEmpty() ? std::nullopt : std::optional(QUrl(arguments.constFirst()));
    // A second instance that cannot claim the single-instance hold exits with 1, which the parent
    // sees as no figures.
    corvane::SingleInstance instance;
    if (!instance.claim())
        return 1;
    halyard::gstreamer::start();
    UpdatePluginHost updates;
    // The app's phone, on the engine as a bench peer has it.
    const GstEngineOptions engine = loopbackOptions(GstEngineOptions::AudioInput::TestTone);
    // The app's engine is made inside its phone, whose hold on the engine's loading is in place by
    // then; this one is made before the phone, and held until the phone holds it.
    std::optional<halyard::PreloadHold> untilThePhone(std::in_place);
    corvane::Phone::Environment phone;
    phone.voice.media.engine = std::make_shared<halyard::GstPeerConnectionFactory>(engine);
    phone.microphone = std::make_shared<corvane::AudioInputPermission>(engine);
    phone.voice.media.toneOutput = halyard::AudioPlayer::Output::Discard;
    corvane::AppModel model(nullptr, nullptr, phone);
    untilThePhone.reset();
    corvane::ui::MainWindow window(model, updates);

    // Made only after the window exists and reset before the figures are printed, so its report of
    // stacks on the standard error comes out before the figures line.
    std::optional<StallStacks> stacks;
    if (stallStacks)
        stacks.emplace(kStackThresholdMs, kStackSampleMs);
    const std::optional<FirstConnect> figures = measure(model, window, link, sinceStart);
    stacks.reset();
    if (!figures)
        return 1;
    // Two decimals, as in "first-connect 812.34 46.10 120.00", which is the form runApp parses.
    QTextStream(stdout) << kLinePrefix
                        << QStringLiteral("%1 %2 %3")
                               .arg(figures->shownMs, 0, 'f', 2)
                               .arg(figures->connectStallMs, 0, 'f', 2)
                               .arg(figures->callStallMs, 0, 'f', 2)
                        << Qt::endl;
    return 0;
}

namespace {

// One app process on `desktop`, opened with `link` when one is given; none when it did not get through.
std::optional<FirstConnect> runApp(
    const FreshDesktop& desktop, const std::optional<QUrl>& link, bool stallStacks)
{
    // Runs this same program as a child, with the desktop's environment. Its standard error is
    // forwarded to ours, so the reasons for stopping and the stall stacks show up here, and only
    // its standard output is read.
    QProcess child;
    child.setProcessEnvironment(desktop.environment());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments {kFirstConnectChild};
    if (stallStacks)
        arguments.append(kStallStacks);
    if (link)
        arguments.append(link->toString(QUrl::FullyEncoded));
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // A child still running after 120 s is killed; whatever it printed before then is still
    // parsed.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    // The first line that starts with the prefix and has exactly three space-separated values
    // wins. A value that is not a number reads as 0.
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList values = line.mid(kLinePrefix.size()).split(QLatin1Char(' '));
        if (line.startsWith(kLinePrefix) && values.size() == 3)
            return FirstConnect {values.at(0).toDouble(), values.at(1).toDouble(), values.at(2).toDouble()};
    }
    return std::nullopt;
}

} // namespace

// The linked run uses the same desktop right after the linking run, so it finds the link that the
// linking run stored. It is skipped when the linking run failed. Each desktop, and everything it
// started, goes away at the end of its iteration.
FirstConnects firstConnectsInFreshProcesses(int runs, bool stallStacks)
{
    FirstConnects measured;
    for (int run = 0; run < runs; ++run) {
        const FreshDesktop desktop;
        const std::optional<FirstConnect> linking
            = desktop.isReady() ? runApp(desktop, desktop.enrolmentLink(), stallStacks) : std::nullopt;
        const std::optional<FirstConnect> linked
            = linking ? runApp(desktop, std::nullopt, stallStacks) : std::nullopt;
        if (linking)
            measured.linking.append(*linking);
        if (linked)
            measured.linked.append(*linked);
        // Each run as it ends, on the standard error: shown, connect and call, linking then linked.
        const auto text = [](const std::optional<FirstConnect>& figures) {
            // One decimal here, against two in the child's line, since these lines are only for
            // reading.
            return figures ? QStringLiteral("%1 %2 %3")
                                 .arg(figures->shownMs, 0, 'f', 1)
                                 .arg(figures->connectStallMs, 0, 'f', 1)
                                 .arg(figures->callStallMs, 0, 'f', 1)
                           : QStringLiteral("did not get through");
        };
        QTextStream(stderr) << "corvane-bench: run " << run + 1 << " of " << runs << ": linking "
                            << text(linking) << "; linked " << text(linked) << Qt::endl;
    }
    return measured;
}
