#pragma once

#include <Halyard/rtc/RTCAudioTrack.h>

#include <QList>
#include <QString>

#include <memory>

namespace halyard {

// A group of tracks under one stream id. Audio only: this engine carries no video.
class RTCMediaStream {
public:
    explicit RTCMediaStream(QString streamId)
        : m_streamId(std::move(streamId))
    {
    }

    QString streamId() const { return m_streamId; }
    QList<std::shared_ptr<RTCAudioTrack>> audioTracks() const { return m_audioTracks; }
    void addAudioTrack(std::shared_ptr<RTCAudioTrack> track) { m_audioTracks.append(std::move(track)); }

private:
    QString m_streamId;
    QList<std::shared_ptr<RTCAudioTrack>> m_audioTracks;
};

} // namespace halyard
