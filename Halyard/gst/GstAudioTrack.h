#pragma once

#include <Halyard/gst/ListenerSet.h>
#include <Halyard/rtc/RTCAudioTrack.h>

#include <QString>

#include <functional>
#include <memory>

namespace halyard {

// An audio track of the GStreamer engine: a local track whose enabled flag mutes the send branch of
// every connection it was added to, or a track received from the far end.
class GstAudioTrack final : public RTCAudioTrack {
public:
    GstAudioTrack(QString trackId, std::shared_ptr<RTCAudioSource> source);

    QString trackId() const override { return m_trackId; }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    RTCMediaStreamTrackState readyState() const override { return RTCMediaStreamTrackState::Live; }
    std::shared_ptr<RTCAudioSource> source() const override { return m_source; }

    // A connection sending this track follows its enabled flag until it removes itself.
    using Listener = std::function<void(bool enabled)>;
    int addListener(Listener listener);
    void removeListener(int id);

private:
    QString m_trackId;
    std::shared_ptr<RTCAudioSource> m_source;
    bool m_enabled = true;
    ListenerSet<bool> m_listeners;
};

} // namespace halyard
