// The engine as the app runs it, with the desktop's default microphone and speaker, on a real sound
// server of the test's own: what the far end sends must keep coming out of the speaker through the
// device resets that a call's recovery runs.
#include "AudioProbes.h"
#include "EngineTestPeer.h"

#include "support/PrivateSoundServer.h"

#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/rtc/RTCAudioSession.h>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace halyard::test {
namespace {

// What the speaker plays, heard on its monitor.
class SpeakerMonitor {
public:
    SpeakerMonitor()
        : m_pipeline(gst_parse_launch(
            "pulsesrc device=speaker.monitor ! audioconvert ! "
            "audio/x-raw,format=S16LE,rate=16000,channels=1 ! fakesink name=heard sync=false",
            nullptr))
    {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "heard");
        m_meter = std::make_unique<LevelMeter>(m_pipeline, sink, "sink");
        gst_object_unref(sink);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~SpeakerMonitor()
    {
        m_meter.reset();
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    SpeakerMonitor(const SpeakerMonitor&) = delete;
    SpeakerMonitor& operator=(const SpeakerMonitor&) = delete;

    // Whether the speaker plays sound within `timeoutMs` from now, and still does half a second later.
    bool heardWithin(int timeoutMs)
    {
        if (!soundWithin(timeoutMs))
            return false;
        QTest::qWait(500);
        return soundWithin(1000);
    }

private:
    bool soundWithin(int timeoutMs)
    {
        m_meter->reset();
        return QTest::qWaitFor([this] { return m_meter->loudest() > kMinus30Dbfs; }, timeoutMs);
    }

    GstElement* m_pipeline;
    std::unique_ptr<LevelMeter> m_meter;
};

// One attempt of a call's audio reset, as the call runs it: the session goes inactive with the audio
// off, and comes back 0.1 s later.
void resetAttempt(RTCAudioSession& session)
{
    session.setActive(false);
    session.setIsAudioEnabled(false);
    QTest::qWait(100);
    session.setActive(true);
    session.setIsAudioEnabled(true);
}

// A sound server's sink that a reset flushed while it played could stay silent for the rest of the call:
// until it is started again its clock reads nonsense, so every sample it is given is dropped as late,
// and it is never started again. Each reset here is the engine's, with the three session attempts a
// call's reset runs after it.
TEST(GstEngineOnSoundServer, TheFarEndIsHeardAgainSoonAfterEachDeviceReset)
{
    std::optional<support::PrivateSoundServer> server;
    try {
        server.emplace();
    } catch (const std::runtime_error& error) {
        FAIL() << error.what();
    }
    EngineTestPeer farEnd = EngineTestPeer::make();
    GstEngineOptions desktop; // the default microphone and speaker, as the app has them
    desktop.loopbackOnly = true;
    EngineTestPeer phone = EngineTestPeer::make(desktop);
    // The monitor's own stream takes a second or two to start.
    SpeakerMonitor speaker;
    ASSERT_TRUE(connectPeers(farEnd, phone));
    ASSERT_TRUE(speaker.heardWithin(5000)) << "the far end is heard";

    const std::shared_ptr<RTCAudioSession> session = phone.factory->audioSession();
    ASSERT_TRUE(session);
    for (int reset = 1; reset <= 12; ++reset) {
        SCOPED_TRACE(testing::Message() << "reset " << reset);
        phone.connection->resetAudioDevices();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            resetAttempt(*session);
            QTest::qWait(200);
        }
        EXPECT_TRUE(speaker.heardWithin(1000)) << "the far end is heard again, and stays heard";
    }
    EXPECT_EQ(phone.connection->iceConnectionState(), RTCIceConnectionState::Connected);
    // The calls stop while their sound server still runs.
    phone.connection->close();
    farEnd.connection->close();
    PipelineWorker::finishAll(PipelineWorker::exitBound);
}

} // namespace
} // namespace halyard::test
