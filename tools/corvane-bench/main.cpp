// corvane-bench: speed figures of calls on 127.0.0.1, printed as medians and 95th percentiles.
//
// Two engine peers in this process make each call (G.722, DTLS-SRTP, ICE on loopback). Beside them
// the same work on bare GStreamer pipelines (G.722, RTP, jitter buffer, decoder, both ways) gives the
// codec floor that the engine's CPU use is compared with. Last, the voice client dials through
// corvane-sim's gateway to its far end, as the app does.
#include "AudioProbes.h"
#include "BenchStatistics.h"
#include "CallReportPosting.h"
#include "CodecFloorCall.h"
#include "EngineCall.h"
#include "EventLoop.h"
#include "FirstCallStall.h"
#include "FirstConnect.h"
#include "ProcessProbe.h"
#include "SimulatorCalls.h"

#include <Halyard/gst/GstPipelineAccess.h>
#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/log/Logger.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <gst/gst.h>

using halyard::GstEngineOptions;

namespace {

constexpr int kAudioRunMs = 24000;
const QList<int> kCallCounts {1, 5, 10};
const QList<int> kStallsMs {30, 50, 70};
constexpr int kFirstCallRuns = 8;
constexpr int kFirstConnectRuns = 8;
const QString kFirstCallChild = QStringLiteral("--first-call-child");

void print(const QString& line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

void heading(const QString& title)
{
    print(QString());
    print(QStringLiteral("%1 %2 %3 %4")
              .arg(title, -46)
              .arg(QStringLiteral("median"), 9)
              .arg(QStringLiteral("p95"), 9)
              .arg(QStringLiteral("samples"), 8));
}

// The first-connect figures: the window's longest stall in each stretch of an app process's first
// connect and first call, with the largest and how many processes were held over 100 ms, and the time
// to the window's first paint.
void printFirstConnects(int desktops, bool stallStacks)
{
    const FirstConnects measured = firstConnectsInFreshProcesses(desktops, stallStacks);
    const auto line = [](const QString& name, const QList<FirstConnect>& runs, double FirstConnect::*figure) {
        QList<double> samples;
        for (const FirstConnect& run : runs)
            samples.append(run.*figure);
        const Summary summary = summarize(samples);
        const auto over = std::count_if(samples.cbegin(), samples.cend(), [](double ms) { return ms > 100; });
        print(QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(name, -46)
                  .arg(summary.median, 9, 'f', 1)
                  .arg(summary.p95, 9, 'f', 1)
                  .arg(summary.max, 9, 'f', 1)
                  .arg(over, 8)
                  .arg(summary.samples, 8));
    };
    const std::pair<QString, QList<FirstConnect>> kinds[] {
        {QStringLiteral("linking, first run on a desktop (ms)"), measured.linking},
        {QStringLiteral("linked, started again (ms)"), measured.linked},
    };
    for (const auto& [title, runs] : kinds) {
        print(QString());
        print(QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(title, -46)
                  .arg(QStringLiteral("median"), 9)
                  .arg(QStringLiteral("p95"), 9)
                  .arg(QStringLiteral("max"), 9)
                  .arg(QStringLiteral(">100 ms"), 8)
                  .arg(QStringLiteral("samples"), 8));
        line(QStringLiteral("start to the window's first paint"), runs, &FirstConnect::shownMs);
        line(
            QStringLiteral("window's longest stall: to the line ready"), runs, &FirstConnect::connectStallMs);
        line(QStringLiteral("  then the first call, to 0.5 s of sound"), runs, &FirstConnect::callStallMs);
    }
}

// Threads in use: GLib's pools keep idle threads for a while, which would count as the calls'.
int threadsInUse()
{
    g_thread_pool_stop_unused_threads();
    runFor(100);
    return process::threadCount();
}

// The process's CPU use over `windows` windows of 250 ms, as a share of one core per call, after a
// second for the calls to settle.
QList<double> cpuPerCall(int calls, int windows)
{
    runFor(1000);
    QList<double> shares;
    for (int i = 0; i < windows; ++i) {
        QElapsedTimer wall;
        wall.start();
        const double before = process::cpuSeconds();
        runFor(250);
        const double used = process::cpuSeconds() - before;
        shares.append(100.0 * used / (double(wall.nsecsElapsed()) / 1e9) / calls);
    }
    return shares;
}

// The threads in use by name: as threadsInUse() counts them.
QMap<QString, int> threadNamesInUse()
{
    g_thread_pool_stop_unused_threads();
    runFor(100);
    return process::threadNames();
}

// What runs each thread that GStreamer's tasks name after the pad they push from ("nicesrc0:src",
// cut to 15 characters as thread names are): the path of that pad's element in `pipeline`.
void padThreadOwners(GstElement* pipeline, const QString& end, QMap<QString, QString>& owners)
{
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        gchar* path = gst_object_get_path_string(GST_OBJECT(element));
        GST_OBJECT_LOCK(element);
        for (GList* pad = element->srcpads; pad; pad = pad->next) {
            const QString thread = QStringLiteral("%1:%2")
                                       .arg(QString::fromUtf8(GST_OBJECT_NAME(element)),
                                           QString::fromUtf8(GST_OBJECT_NAME(pad->data)))
                                       .left(15);
            // The path below the pipeline, which both ends share.
            const QString inside = QString::fromUtf8(path).section(QLatin1Char('/'), 2);
            const QString owner = owners.contains(thread) && !owners.value(thread).startsWith(end)
                ? QStringLiteral("each end: ") + inside
                : end + QStringLiteral(": ") + inside;
            owners.insert(thread, owner);
        }
        GST_OBJECT_UNLOCK(element);
        g_free(path);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// Threads that are not named after a pad, and what insists on each.
QString knownThreadOwner(const QString& thread)
{
    static const QList<std::pair<QString, QString>> known {
        {QStringLiteral("webrtc:pc"), QStringLiteral("webrtcbin: its own main loop (negotiation, signals)")},
        {QStringLiteral("webrtc:ice"), QStringLiteral("webrtcbin's ICE agent: libnice's main loop")},
        {QStringLiteral("timer"), QStringLiteral("rtpjitterbuffer: timers for lost packets")},
        {QStringLiteral("rtpsession-rtcp"), QStringLiteral("rtpbin's rtpsession: RTCP reports")},
        {QStringLiteral("GstSystemClock"), QStringLiteral("the system clock's waits: one per process")},
        {QStringLiteral("pool-"), QStringLiteral("GLib's thread pool: idle, kept for the next task")},
    };
    for (const auto& [name, owner] : known) {
        if (thread.startsWith(name))
            return owner;
    }
    return QString();
}

struct Bench {
    int jitterBufferMs = 60;
    bool echoCancellation = true;
    QList<double> setupMs;

    GstEngineOptions options(GstEngineOptions::AudioInput input) const
    {
        GstEngineOptions chosen = loopbackOptions(input);
        chosen.jitterBufferLatencyMs = jitterBufferMs;
        chosen.echoCancellation = echoCancellation;
        return chosen;
    }

    std::optional<EngineCall> place()
    {
        std::optional<EngineCall> call = EngineCall::place(
            options(GstEngineOptions::AudioInput::TestTone), options(GstEngineOptions::AudioInput::Silence));
        if (call)
            setupMs.append(call->setupMs);
        else
            print(QStringLiteral("  a call did not connect"));
        return call;
    }

    QList<EngineCall> placeMany(int count)
    {
        QList<EngineCall> calls;
        for (int i = 0; i < count; ++i) {
            if (std::optional<EngineCall> call = place())
                calls.append(std::move(*call));
        }
        return calls;
    }

    static void closeAll(QList<EngineCall>& calls)
    {
        for (EngineCall& call : calls)
            call.close();
        calls.clear();
        runFor(500);
    }

    // The threads that one call adds (both ends), by name and by the element that runs them.
    void threadsOfOneCall()
    {
        const QMap<QString, int> before = threadNamesInUse();
        std::optional<EngineCall> call = place();
        if (!call)
            return;
        runFor(1000);
        const QMap<QString, int> during = threadNamesInUse();
        QMap<QString, QString> owners;
        padThreadOwners(halyard::pipelineOf(*call->caller.connection), QStringLiteral("caller"), owners);
        padThreadOwners(halyard::pipelineOf(*call->callee.connection), QStringLiteral("callee"), owners);
        int added = 0;
        print(QString());
        print(QStringLiteral("threads one call adds (both ends)"));
        for (auto name = during.begin(); name != during.end(); ++name) {
            const int count = name.value() - before.value(name.key());
            if (count <= 0)
                continue;
            added += count;
            const QString owner = owners.contains(name.key())
                ? QStringLiteral("streaming thread of %1").arg(owners.value(name.key()))
                : knownThreadOwner(name.key());
            print(QStringLiteral("  %1 %2  %3").arg(name.key(), -16).arg(count, 3).arg(owner));
        }
        print(QStringLiteral("  %1 %2").arg(QStringLiteral("in all"), -16).arg(added, 3));
        call->close();
        runFor(500);
    }

    // Threads and memory with 1, 5 and 10 calls, then after four cycles of 10 calls.
    void resources()
    {
        print(QString());
        const int threads = threadsInUse();
        const double memory = process::residentMegabytes();
        print(QStringLiteral("threads and memory (%1 threads, %2 MB resident before any call)")
                  .arg(threads)
                  .arg(memory, 0, 'f', 1));
        for (int count : kCallCounts) {
            QList<EngineCall> calls = placeMany(count);
            runFor(1000);
            print(QStringLiteral("  %1 calls: %2 threads per call; %3 MB resident (%4 MB per call)")
                      .arg(count, 2)
                      .arg(double(threadsInUse() - threads) / count, 0, 'f', 1)
                      .arg(process::residentMegabytes(), 0, 'f', 1)
                      .arg((process::residentMegabytes() - memory) / count, 0, 'f', 1));
            closeAll(calls);
        }
        for (int cycle = 1; cycle <= 4; ++cycle) {
            QList<EngineCall> calls = placeMany(10);
            runFor(1000);
            closeAll(calls);
            runFor(500);
            print(QStringLiteral("  after cycle %1 of 10 calls: %2 MB resident, %3 threads")
                      .arg(cycle)
                      .arg(process::residentMegabytes(), 0, 'f', 1)
                      .arg(threadsInUse()));
        }
    }

    // Mouth to ear on one call, and the gaps heard at the far end's sink while the sender of each
    // other call stalls once a second, all at once.
    void audio()
    {
        std::optional<EngineCall> latencyCall = place();
        if (!latencyCall)
            return;
        GstElement* sender = halyard::pipelineOf(*latencyCall->caller.connection);
        GstElement* receiver = halyard::pipelineOf(*latencyCall->callee.connection);
        GstElement* source = captureSource(sender);
        GstElement* sink = playbackSink(receiver);
        if (!source || !sink)
            return print(QStringLiteral("  no capture source or playback sink found"));
        // A 10 ms burst each second: the source reads its tick interval when its format is set.
        g_object_set(source, "freq", 1000.0, "volume", 0.8, nullptr);
        g_object_set(source, "wave", 8, nullptr);
        const BurstClock captured(sender, source, false);
        const BurstClock due(receiver, sink, true);

        struct Stalled {
            int stallMs = 0;
            EngineCall call;
            std::unique_ptr<SenderStall> stall;
            std::unique_ptr<GapMeter> meter;
        };
        std::vector<Stalled> stalled;
        for (int stallMs : kStallsMs) {
            std::optional<EngineCall> call = place();
            if (!call)
                return;
            stalled.push_back(Stalled {stallMs, std::move(*call), nullptr, nullptr});
        }
        runFor(500); // the payloader is there once the answer has picked the codec
        for (Stalled& entry : stalled) {
            GstElement* stalledSender = halyard::pipelineOf(*entry.call.caller.connection);
            GstElement* stalledReceiver = halyard::pipelineOf(*entry.call.callee.connection);
            if (!payloader(stalledSender) || !playbackSink(stalledReceiver))
                return print(QStringLiteral("  no payloader or playback sink found"));
            entry.stall
                = std::make_unique<SenderStall>(stalledSender, payloader(stalledSender), entry.stallMs);
            entry.meter = std::make_unique<GapMeter>(stalledReceiver, playbackSink(stalledReceiver));
        }
        runFor(kAudioRunMs);

        heading(QStringLiteral("latency (ms)"));
        print(row(
            QStringLiteral("mouth to ear"), summarize(matchedLatencies(captured.onsets(), due.onsets()))));
        heading(QStringLiteral("gaps heard per sender stall (ms)"));
        for (Stalled& entry : stalled) {
            // The first stalls fall in the start-up; each sample is the gap due in the second that
            // follows a stall.
            const QList<double> perStall
                = gapAfterEachStall(entry.stall->stalls().mid(2), entry.meter->gapWindows());
            print(
                row(QStringLiteral("stall of %1 ms once a second").arg(entry.stallMs), summarize(perStall)));
            entry.call.close();
        }
        latencyCall->close();
    }

    // Each burst heard against the last one sent before it, after a second of start-up.
    static QList<double> matchedLatencies(const QList<double>& sent, const QList<double>& heard)
    {
        QList<double> latencies;
        for (double at : heard) {
            double latest = -1;
            for (double when : sent) {
                if (when <= at)
                    latest = when;
            }
            if (latest > 0 && latest > sent.value(0) + 1000 && at - latest < 1000)
                latencies.append(at - latest);
        }
        return latencies;
    }

    // Engine calls with and without echo cancelling, and codec-floor calls, measured in turns (four
    // rounds of five windows each), so that what else the machine does weighs on all three alike.
    void cpu()
    {
        heading(QStringLiteral("CPU per call, % of one core (both ends)"));
        QList<double> engine;
        QList<double> floor;
        for (int count : kCallCounts) {
            QList<double> engineShares;
            QList<double> floorShares;
            QList<double> plainShares;
            for (int round = 0; round < 4; ++round) {
                QList<EngineCall> calls = placeMany(count);
                engineShares += cpuPerCall(count, 5);
                closeAll(calls);
                std::vector<std::unique_ptr<CodecFloorCall>> floorCalls;
                for (int i = 0; i < count; ++i)
                    floorCalls.push_back(CodecFloorCall::start(jitterBufferMs));
                floorShares += cpuPerCall(count, 5);
                floorCalls.clear();
                if (count != kCallCounts.last())
                    continue;
                echoCancellation = false;
                QList<EngineCall> plain = placeMany(count);
                plainShares += cpuPerCall(count, 5);
                closeAll(plain);
                echoCancellation = true;
            }
            const Summary engineSummary = summarize(engineShares);
            const Summary floorSummary = summarize(floorShares);
            print(row(QStringLiteral("engine, %1 calls").arg(count), engineSummary));
            print(row(QStringLiteral("codec floor, %1 calls").arg(count), floorSummary));
            print(row(QStringLiteral("engine / codec floor (medians), %1 calls").arg(count),
                engineSummary.median / floorSummary.median, 2));
            if (plainShares.isEmpty())
                continue;
            const Summary plain = summarize(plainShares);
            print(row(QStringLiteral("engine without echo cancelling, %1 calls").arg(count), plain));
            print(row(QStringLiteral("echo cancelling's share of a call (%)"),
                100.0 * (1.0 - plain.median / engineSummary.median)));
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // A process of the app for the first-connect figures: it makes its own application object.
    if (argc > 1 && QString::fromUtf8(argv[1]) == kFirstConnectChild)
        return runFirstConnectChild(argc, argv, sinceStart);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speed figures of calls on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption jitter(QStringLiteral("jitter-buffer"),
        QStringLiteral("Jitter-buffer latency of the engine's peers and the codec floor, in ms (default: the "
                       "engine's)."),
        QStringLiteral("ms"));
    const QCommandLineOption threads(QStringLiteral("threads"),
        QStringLiteral("Only list the threads that one call adds, and the thread and memory figures."));
    const QCommandLineOption reports(QStringLiteral("call-report"),
        QStringLiteral("Only measure the main thread's time to hand over a full final call report."));
    const QCommandLineOption hold(QStringLiteral("hold"),
        QStringLiteral("Only place this many calls and keep them for 20 s, for a profiler to watch."),
        QStringLiteral("calls"));
    const QCommandLineOption stalls(QStringLiteral("stalls"),
        QStringLiteral("Only the main thread's longest stall during a first and a later call, over this many "
                       "fresh processes."),
        QStringLiteral("runs"));
    const QCommandLineOption firstConnects(QStringLiteral("first-connect"),
        QStringLiteral(
            "Only the window's longest stall in an app process's first connect and first call, on "
            "this many fresh desktops (corvane-sim, a private session bus and keyring): an app that "
            "links, then one that starts linked."),
        QStringLiteral("runs"));
    const QCommandLineOption stallStacks(QStringLiteral("stall-stacks"),
        QStringLiteral(
            "With --first-connect: print the window thread's stacks while it is blocked over 50 ms "
            "(and the other threads' as each block starts); the figures are then not to be taken."));
    // A fresh process of the stall figures: measures, prints one line and ends.
    QCommandLineOption child(kFirstCallChild.mid(2));
    child.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({jitter, threads, reports, hold, stalls, firstConnects, stallStacks, child});
    parser.process(app);
    // Goes after every call: their media has stopped before the exit cleans up what it uses.
    const halyard::PipelineWorker::ExitWait mediaStopped;

    halyard::Logger::shared().setVerboseLevel(halyard::LogLevel::none);
    if (parser.isSet(child)) {
        const std::optional<FirstCallStall> stall = measureFirstCallStall();
        if (!stall)
            return 1;
        print(firstCallStallLine(*stall));
        return 0;
    }
    halyard::RTCInitializeSSL();
    Bench bench;
    bench.jitterBufferMs
        = parser.isSet(jitter) ? parser.value(jitter).toInt() : GstEngineOptions().jitterBufferLatencyMs;
    print(QStringLiteral("corvane-bench: G.722 calls between two engine peers in one process, on 127.0.0.1"));
    print(QStringLiteral("jitter-buffer latency %1 ms; %2 cores")
              .arg(bench.jitterBufferMs)
              .arg(QThread::idealThreadCount()));

    const auto printStalls = [](int runs) {
        const QList<FirstCallStall> measured = firstCallStallsInFreshProcesses(runs, kFirstCallChild);
        QList<double> first;
        QList<double> later;
        for (const FirstCallStall& stall : measured) {
            first.append(stall.firstMs);
            later.append(stall.laterMs);
        }
        heading(QStringLiteral("main thread's longest stall in a call (ms)"));
        print(row(QStringLiteral("first call of a process"), summarize(first)));
        print(row(QStringLiteral("a later call"), summarize(later)));
    };
    if (parser.isSet(firstConnects)) {
        printFirstConnects(parser.value(firstConnects).toInt(), parser.isSet(stallStacks));
        return 0;
    }
    if (parser.isSet(stalls)) {
        printStalls(parser.value(stalls).toInt());
        return 0;
    }
    if (parser.isSet(hold)) {
        QList<EngineCall> calls = bench.placeMany(parser.value(hold).toInt());
        runFor(20000);
        Bench::closeAll(calls);
        return 0;
    }
    if (parser.isSet(reports)) {
        std::optional<EngineCall> call = bench.place();
        if (!call)
            return 1;
        runFor(1000);
        heading(QStringLiteral("main thread per full final report (ms)"));
        print(row(QStringLiteral("360 intervals, 1,000 log lines"),
            summarize(mainThreadMsPerFullReport(*call, 20)), 2));
        call->close();
        return 0;
    }
    printStalls(kFirstCallRuns);
    printFirstConnects(kFirstConnectRuns, false);
    bench.threadsOfOneCall();
    bench.resources();
    if (parser.isSet(threads))
        return 0;
    bench.audio();
    bench.cpu();
    heading(QStringLiteral("set-up (ms)"));
    print(row(QStringLiteral("offer to both ends connected"), summarize(bench.setupMs)));
    print(row(QStringLiteral("dial to ACTIVE through corvane-sim's far end"),
        summarize(dialToActiveThroughSimulator(20))));
    return 0;
}
