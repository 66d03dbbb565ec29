#include "FarEndCall.h"

#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCStatisticsReport.h>

#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// One far end's offer, answered by another: what the app's answer looks like to the far end.
struct OfferAndAnswer {
    std::shared_ptr<FarEndCall> offerer = FarEndCall::create(440.0);
    std::shared_ptr<FarEndCall> answerer = FarEndCall::create(660.0);
    std::optional<QString> answer;

    bool negotiate()
    {
        std::optional<QString> offer;
        offerer->offer([&offer](std::optional<QString> sdp) { offer = sdp.value_or(QString()); });
        if (!QTest::qWaitFor([&offer]() { return offer.has_value(); }, 10000) || offer->isEmpty())
            return false;
        answerer->answer(
            *offer, false, [this](std::optional<QString> sdp) { answer = sdp.value_or(QString()); });
        return QTest::qWaitFor([this]() { return answer.has_value(); }, 10000) && !answer->isEmpty();
    }
};

// Its gateway owns the far end, and goes with it: an answer still being applied when the far end goes
// must not call back into the gateway.
TEST(FarEndCall, ThatIsGoneCompletesNothingMore)
{
    OfferAndAnswer call;
    ASSERT_TRUE(call.negotiate());
    int completions = 0;
    call.offerer->applyAnswer(*call.answer, [&completions](bool) { ++completions; });
    call.offerer.reset();
    QTest::qWait(200);
    EXPECT_EQ(completions, 0);

    // While it lives, the answer is applied and said to be.
    OfferAndAnswer kept;
    ASSERT_TRUE(kept.negotiate());
    std::optional<bool> applied;
    kept.offerer->applyAnswer(*kept.answer, [&applied](bool taken) { applied = taken; });
    ASSERT_TRUE(QTest::qWaitFor([&applied]() { return applied.has_value(); }, 5000));
    EXPECT_TRUE(*applied);
}

// What one far end has received so far, in RTP packets; -1 before it receives a stream.
qint64 packetsReceived(FarEndCall& call)
{
    auto report = std::make_shared<std::optional<halyard::RTCStatisticsReport>>();
    call.connection()->statisticsWithCompletionHandler(
        [report](halyard::RTCStatisticsReport received) { *report = std::move(received); });
    if (!QTest::qWaitFor([report] { return report->has_value(); }, 3000))
        return -1;
    for (const halyard::RTCStatistics& entry : (*report)->statistics) {
        if (entry.type == QLatin1String("inbound-rtp"))
            return entry.values.value(QStringLiteral("packetsReceived")).toLongLong();
    }
    return -1;
}

// A far end that pauses its media neither sends nor takes any for as long as asked, and then goes on
// both ways.
TEST(FarEndCall, PausedMediaStopsBothWaysForAsLongAsAsked)
{
    OfferAndAnswer call;
    ASSERT_TRUE(call.negotiate());
    std::optional<bool> applied;
    call.offerer->applyAnswer(*call.answer, [&applied](bool taken) { applied = taken; });
    ASSERT_TRUE(QTest::qWaitFor([&applied]() { return applied.value_or(false); }, 5000));
    const auto bothReceiveMoreThan = [&call](qint64 offerer, qint64 answerer) {
        return QTest::qWaitFor(
            [&call, offerer, answerer] {
                return packetsReceived(*call.offerer) > offerer && packetsReceived(*call.answerer) > answerer;
            },
            5000);
    };
    ASSERT_TRUE(bothReceiveMoreThan(10, 10));

    call.answerer->pauseMedia(2000);
    // What was on its way when the pause began has arrived by then.
    QTest::qWait(500);
    const qint64 heardByOfferer = packetsReceived(*call.offerer);
    const qint64 takenByAnswerer = packetsReceived(*call.answerer);
    QTest::qWait(1000);
    EXPECT_EQ(packetsReceived(*call.offerer), heardByOfferer) << "nothing the paused far end sends leaves";
    EXPECT_EQ(packetsReceived(*call.answerer), takenByAnswerer) << "nothing sent to it is taken";
    EXPECT_TRUE(bothReceiveMoreThan(heardByOfferer + 10, takenByAnswerer + 10)) << "and then it goes on";
}

} // namespace
