// GStreamer as the voice library starts it: whichever part starts it, GStreamer's own crash handler is
// off, so that a crash in the app is never reported as the fault of a plug-in being loaded.
#include "EngineTestPeer.h"

#include <Halyard/gst/AudioPlayer.h>
#include <Halyard/gst/GStreamer.h>
#include <Halyard/gst/GstPeerConnectionFactory.h>

#include <QTemporaryFile>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(GStreamerTest, EveryPartThatStartsItLeavesItsCrashHandlerOff)
{
    QTemporaryFile sound;
    ASSERT_TRUE(sound.open());
    const struct {
        const char* part;
        std::function<void()> start;
    } parts[] = {
        {"the library's start", []() { EXPECT_TRUE(halyard::gstreamer::start()); }},
        {"the engine",
            []() {
                halyard::GstPeerConnectionFactory engine(halyard::test::EngineTestPeer::loopbackOptions());
            }},
        {"a player",
            [&sound]() {
                halyard::AudioPlayer::create(
                    sound.fileName(), halyard::AudioPlayer::Output::Discard, nullptr);
            }},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.part);
        // As GStreamer has it unless told otherwise.
        gst_segtrap_set_enabled(TRUE);
        part.start();
        EXPECT_FALSE(gst_segtrap_is_enabled());
    }
}

} // namespace
