#include "FarEndCall.h"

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

} // namespace
