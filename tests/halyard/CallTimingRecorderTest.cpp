#include "TimingBreakdown.h"
#include "support/QtPrinters.h"

#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

#include <gtest/gtest.h>

#include <memory>

using halyard::CallTimingMilestone;
using halyard::ZuzidaCallTimingRecorder;
using Direction = halyard::ZuzidaCallTimingRecorder::Direction;

namespace {

// A recorder on a clock the test sets, in seconds, and the breakdowns it handed out.
struct TimedRecorder {
    explicit TimedRecorder(Direction direction, const QString& mode = "trickle", double start = 100.0)
        : clock(std::make_shared<double>(start))
        , recorder(direction, mode, [clock = clock]() { return *clock; })
    {
        recorder.onCallTimingsReady = [this](const QStringList& lines) { breakdowns.append(lines); };
    }
    void markAt(double seconds, CallTimingMilestone milestone)
    {
        *clock = seconds;
        recorder.mark(milestone);
    }

    std::shared_ptr<double> clock;
    ZuzidaCallTimingRecorder recorder;
    QList<QStringList> breakdowns;
};

TEST(CallTimingRecorder, BreakdownOfAnOutboundTrickleCall)
{
    TimedRecorder timed(Direction::outbound);
    timed.markAt(100.00152, CallTimingMilestone::peerCreated);
    timed.markAt(100.5, CallTimingMilestone::dtlsConnected);
    EXPECT_TRUE(timed.breakdowns.isEmpty()) << "the call is not active yet";
    timed.markAt(100.62, CallTimingMilestone::callActive);

    const QString p = "[CallTimings][outbound][trickle]";
    const QStringList expected {
        p + " Call establishment timing breakdown:",
        p + "  Step  Delta  From Start",
        p + " " + QString(74, '-'),
        p + "  Call Start  -  0.00ms",
        p + "  Peer object created  1.52ms  1.52ms",
        p + "  Secure media channel established (DTLS)  498.48ms  500.00ms",
        p + "  Call is active  120.00ms  620.00ms",
        p + " " + QString(74, '-'),
    };
    ASSERT_EQ(timed.breakdowns.size(), 1);
    EXPECT_EQ(timed.breakdowns.first(), expected);
}

TEST(CallTimingRecorder, RowsFollowTheTimesNotTheOrderOfMarking)
{
    TimedRecorder timed(Direction::outbound, "standard", 0.0);
    timed.markAt(0.004, CallTimingMilestone::localSdpCreated);
    timed.markAt(0.0503, CallTimingMilestone::inviteSent);
    // Marked after the invite, but found before it.
    timed.markAt(0.03, CallTimingMilestone::firstIceCandidate);
    timed.markAt(0.5, CallTimingMilestone::callActive);
    timed.markAt(0.6, CallTimingMilestone::dtlsConnected);

    const QString p = "[CallTimings][outbound][standard]  ";
    ASSERT_EQ(timed.breakdowns.size(), 1);
    EXPECT_EQ(timed.breakdowns.first().mid(3, 6),
        (QStringList {p + "Call Start  -  0.00ms", p + "SDP offer generated  4.00ms  4.00ms",
            p + "First ICE candidate found  26.00ms  30.00ms", p + "SDP sent to server  20.30ms  50.30ms",
            p + "Call is active  449.70ms  500.00ms",
            p + "Secure media channel established (DTLS)  100.00ms  600.00ms"}));
}

TEST(CallTimingRecorder, TheBreakdownComesOnceAtTheSecondOfActiveAndSecureMedia)
{
    struct Case {
        const char* name;
        QList<CallTimingMilestone> marks;
        // How many marks it takes until the breakdown is there.
        qsizetype breakdownAfter;
    };
    const Case cases[] = {
        {"active, then secure media", {CallTimingMilestone::callActive, CallTimingMilestone::dtlsConnected},
            2},
        {"secure media, then active", {CallTimingMilestone::dtlsConnected, CallTimingMilestone::callActive},
            2},
        {"marks twice and later marks change nothing",
            {CallTimingMilestone::callActive, CallTimingMilestone::callActive,
                CallTimingMilestone::dtlsConnected, CallTimingMilestone::dtlsConnected,
                CallTimingMilestone::callActive, CallTimingMilestone::iceConnected},
            3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedRecorder timed(Direction::inbound, "standard");
        for (qsizetype index = 0; index < c.marks.size(); ++index) {
            timed.markAt(100.0 + 0.1 * double(index + 1), c.marks[index]);
            EXPECT_EQ(timed.breakdowns.size(), index + 1 >= c.breakdownAfter ? 1 : 0)
                << "after mark " << index;
        }
        EXPECT_TRUE(timed.recorder.didEmit());
        // Only the start and the pair: seven lines, the first row at 0 with no delta; a repeated
        // mark kept its first time.
        EXPECT_EQ(timed.breakdowns.first().size(), 7);
        EXPECT_EQ(timed.breakdowns.first()[3], "[CallTimings][inbound][standard]  Call Start  -  0.00ms");
    }
}

TEST(CallTimingRecorder, EachDirectionListsOnlyItsOwnSteps)
{
    const QList<CallTimingMilestone> all {CallTimingMilestone::inviteReceived,
        CallTimingMilestone::answerInitiated, CallTimingMilestone::answerSent,
        CallTimingMilestone::inviteSent, CallTimingMilestone::remoteRinging, CallTimingMilestone::earlyMedia,
        CallTimingMilestone::callAnsweredByRemote, CallTimingMilestone::dtlsConnected,
        CallTimingMilestone::callActive};
    struct Case {
        Direction direction;
        QStringList listed;
    };
    const Case cases[] = {
        {Direction::inbound,
            {"Call Start", "Invite received", "Answer initiated", "Answer sent to server",
                "Secure media channel established (DTLS)", "Call is active"}},
        {Direction::outbound,
            {"Call Start", "SDP sent to server", "Remote side ringing", "Early media received from server",
                "Call answered by remote side", "Secure media channel established (DTLS)", "Call is active"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(halyard::rawValue(c.direction).toStdString());
        TimedRecorder timed(c.direction);
        double at = 100.0;
        for (CallTimingMilestone milestone : all)
            timed.markAt(at += 0.01, milestone);
        ASSERT_EQ(timed.breakdowns.size(), 1);
        EXPECT_EQ(breakdownLabels(timed.breakdowns.first()), c.listed);
    }
}

TEST(CallTimingRecorder, EqualTimesFollowTheTableAndNoReceiverStillEndsIt)
{
    TimedRecorder timed(Direction::outbound, "standard", 5.0);
    timed.recorder.onCallTimingsReady = nullptr;
    timed.markAt(5.25, CallTimingMilestone::callActive);
    timed.markAt(5.25, CallTimingMilestone::iceConnected);
    timed.markAt(5.25, CallTimingMilestone::dtlsConnected);
    EXPECT_TRUE(timed.recorder.didEmit());

    // The same marks with a receiver: rows with one time keep the table's order.
    TimedRecorder listed(Direction::outbound, "standard", 5.0);
    listed.markAt(5.25, CallTimingMilestone::callActive);
    listed.markAt(5.25, CallTimingMilestone::iceConnected);
    listed.markAt(5.25, CallTimingMilestone::dtlsConnected);
    ASSERT_EQ(listed.breakdowns.size(), 1);
    const QString p = "[CallTimings][outbound][standard]  ";
    EXPECT_EQ(listed.breakdowns.first().mid(4, 3),
        (QStringList {p + "ICE connection established  250.00ms  250.00ms",
            p + "Secure media channel established (DTLS)  0.00ms  250.00ms",
            p + "Call is active  0.00ms  250.00ms"}));
}

TEST(CallTimingRecorder, DirectionsReadFromTheirTextOnly)
{
    EXPECT_EQ(halyard::timingDirectionFromRawValue("inbound"), Direction::inbound);
    EXPECT_EQ(halyard::timingDirectionFromRawValue("outbound"), Direction::outbound);
    EXPECT_FALSE(halyard::timingDirectionFromRawValue("Outbound"));
    EXPECT_FALSE(halyard::timingDirectionFromRawValue("attach"));
}

} // namespace
