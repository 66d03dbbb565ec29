// The engine when the machine lets it down: a microphone that cannot be opened.
#include "EngineTestPeer.h"
#include "LoggedMessages.h"

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

struct MicrophoneCase {
    const char* name;
    const char* source;
};

// Printed by its name: the test's listed name stays the same from one build to the next.
void PrintTo(const MicrophoneCase& microphone, std::ostream* out)
{
    *out << microphone.name;
}

class GstEngineMicrophone : public ::testing::TestWithParam<MicrophoneCase> { };

// The connection fails for good: the reason is logged and ends every later negotiation step, and the
// call never goes on to connect without a microphone.
TEST_P(GstEngineMicrophone, ThatCannotOpenFailsTheConnectionForGoodWithTheReason)
{
    LogCapture capture;
    GstEngineOptions options = EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Microphone);
    options.microphone = QString::fromLatin1(GetParam().source);
    EngineTestPeer caller = EngineTestPeer::make(options);
    EngineTestPeer callee = EngineTestPeer::make();
    ASSERT_TRUE(QTest::qWaitFor(
        [&caller] { return caller.connection->connectionState() == RTCPeerConnectionState::Failed; }, 5000));

    const Completion<DescriptionResult> offered;
    caller.connection->offerForConstraints({}, descriptionHandler(offered));
    ASSERT_TRUE(offered.wait());
    EXPECT_FALSE(offered.value().first);
    const RTCError error = offered.value().second.value_or(RTCError());
    EXPECT_TRUE(error.localizedDescription.startsWith(QLatin1String("The microphone could not be opened: ")))
        << error.localizedDescription.toStdString();

    EXPECT_FALSE(connectPeers(caller, callee));
    EXPECT_EQ(caller.connection->connectionState(), RTCPeerConnectionState::Failed);
    EXPECT_EQ(caller.delegate->connectionStates, QList {RTCPeerConnectionState::Failed});
    const QStringList errors = loggedMessages(*capture.sink, LogLevel::error);
    EXPECT_FALSE(errors.filter(QStringLiteral("GstPeerConnection:: ")).isEmpty())
        << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.contains(
        QStringLiteral("GstPeerConnection:: the connection failed: ") + error.localizedDescription))
        << errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, GstEngineMicrophone,
    ::testing::Values(MicrophoneCase {"OpeningFails", "filesrc location=/nonexistent/microphone"},
        MicrophoneCase {"StreamingFails", "audiotestsrc is-live=true ! identity error-after=1"}),
    [](const ::testing::TestParamInfo<MicrophoneCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace halyard::test
