#pragma once

#include <Halyard/rtc/RTCPeerConnectionDelegate.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace halyard {
class GstPeerConnectionFactory;
class RTCPeerConnection;
} // namespace halyard

// The far end of one call in the simulated gateway: a peer of Halyard's own engine on 127.0.0.1 that
// plays a tone and sends back what it hears, offering or answering G.722 and PCMU. Completions come on
// the main thread; a closed call completes nothing more.
class FarEndCall final : public halyard::RTCPeerConnectionDelegate,
                         public std::enable_shared_from_this<FarEndCall> {
public:
    using DescriptionReady = std::function<void(std::optional<QString> sdp)>;

    static std::shared_ptr<FarEndCall> create(double toneFrequency);
    ~FarEndCall() override;
    FarEndCall(const FarEndCall&) = delete;
    FarEndCall& operator=(const FarEndCall&) = delete;

    // Answers `offer`; `ready` gets the answer once its candidates are in it, or at once without them
    // when `trickle` (they then come one by one to `onCandidate`, and `onGatheringComplete` ends them).
    void answer(const QString& offer, bool trickle, DescriptionReady ready);
    // An offer with every candidate in it.
    void offer(DescriptionReady ready);
    // The app's answer to an offer; `applied` tells whether the engine took it.
    void applyAnswer(const QString& sdp, std::function<void(bool applied)> applied);
    void addCandidate(const QString& line, int mlineIndex);
    // On hold the far end sends silence.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    void close();
    // The far end goes away without a word, as a crashed media server does: its media stops at once,
    // and it sends neither a BYE nor a DTLS close alert.
    void vanish();
    // Its media stops both ways for `milliseconds`, as over a network that is down for that long: what it
    // sends never leaves, what comes to it is not taken. Its ICE agent's own checks go on. Asked again, the
    // pause lasts its new length from then on.
    void pauseMedia(int milliseconds);

    std::shared_ptr<halyard::RTCPeerConnection> connection() const { return m_connection; }
    std::function<void(const QString& line, int mlineIndex, const QString& mid)> onCandidate;
    std::function<void()> onGatheringComplete;

    // RTCPeerConnectionDelegate.
    void didChangeIceGatheringState(
        halyard::RTCPeerConnection&, halyard::RTCIceGatheringState state) override;
    void didGenerateIceCandidate(
        halyard::RTCPeerConnection&, const halyard::RTCIceCandidate& candidate) override;

private:
    FarEndCall() = default;
    // Sets the local description made by `create`, then hands it over when it is complete.
    void describe(bool offer, bool trickle, DescriptionReady ready);

    std::shared_ptr<halyard::GstPeerConnectionFactory> m_factory;
    std::shared_ptr<halyard::RTCPeerConnection> m_connection;
    bool m_held = false;
    // Until when (monotonic, µs) its media is paused; read on its transport's threads.
    std::shared_ptr<std::atomic<qint64>> m_pausedUntilUs = std::make_shared<std::atomic<qint64>>(0);
    bool m_pauseWatched = false;
    bool m_gathered = false;
    // Waits for the end of gathering.
    std::function<void()> m_whenGathered;
};
