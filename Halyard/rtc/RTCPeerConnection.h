#pragma once

#include <Halyard/rtc/RTCConfiguration.h>
#include <Halyard/rtc/RTCError.h>
#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCMediaConstraints.h>
#include <Halyard/rtc/RTCSessionDescription.h>
#include <Halyard/rtc/RTCStatisticsReport.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace halyard {

class RTCMediaStreamTrack;
class RTCPeerConnectionDelegate;
class RTCRtpSender;
class RTCRtpTransceiver;

// One WebRTC peer connection. Use it from the thread that created it. Every completion handler is
// called exactly once, later, on that thread (also when the connection is closed or destroyed
// meanwhile: then with an error); delegate events come on that thread too, and stop when the
// connection is closed.
class RTCPeerConnection {
public:
    using SessionDescriptionHandler = std::function<void(
        std::optional<RTCSessionDescription> description, std::optional<RTCError> error)>;
    using ErrorHandler = std::function<void(std::optional<RTCError> error)>;
    using StatisticsHandler = std::function<void(RTCStatisticsReport report)>;

    virtual ~RTCPeerConnection() = default;

    // The delegate is held weakly.
    virtual void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate) = 0;
    virtual std::shared_ptr<RTCPeerConnectionDelegate> delegate() const = 0;

    virtual void offerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
        = 0;
    virtual void answerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
        = 0;
    virtual void setLocalDescription(const RTCSessionDescription& description, ErrorHandler completionHandler)
        = 0;
    virtual void setRemoteDescription(
        const RTCSessionDescription& description, ErrorHandler completionHandler)
        = 0;

    // The local description with every local candidate gathered so far; the remote one as applied.
    virtual std::optional<RTCSessionDescription> localDescription() const = 0;
    virtual std::optional<RTCSessionDescription> remoteDescription() const = 0;

    virtual void addIceCandidate(const RTCIceCandidate& candidate, ErrorHandler completionHandler) = 0;

    virtual std::shared_ptr<RTCRtpSender> addTrack(
        std::shared_ptr<RTCMediaStreamTrack> track, const QStringList& streamIds)
        = 0;
    virtual QList<std::shared_ptr<RTCRtpTransceiver>> transceivers() const = 0;

    virtual RTCConfiguration configuration() const = 0;
    virtual RTCSignalingState signalingState() const = 0;
    virtual RTCIceConnectionState iceConnectionState() const = 0;
    virtual RTCPeerConnectionState connectionState() const = 0;
    virtual RTCIceGatheringState iceGatheringState() const = 0;

    virtual void statisticsWithCompletionHandler(StatisticsHandler completionHandler) = 0;

    // Whether an offer with the "IceRestart" constraint really restarts ICE. When it does not, such an
    // offer fails with an error instead.
    virtual bool supportsIceRestart() const = 0;

    // Reopens the audio devices the connection records from and plays to, dropping the delay they hold.
    // The tracks and their enabled states stay as they are: a muted call stays silent.
    virtual void resetAudioDevices() = 0;

    virtual void close() = 0;
};

} // namespace halyard
