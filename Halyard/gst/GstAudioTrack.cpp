#include <Halyard/gst/GstAudioTrack.h>

namespace halyard {

GstAudioTrack::GstAudioTrack(QString trackId, std::shared_ptr<RTCAudioSource> source)
    : m_trackId(std::move(trackId))
    , m_source(std::move(source))
{
}

void GstAudioTrack::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    const std::map<int, Listener> listeners = m_listeners;
    for (const auto& [id, listener] : listeners)
        listener(enabled);
}

int GstAudioTrack::addListener(Listener listener)
{
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void GstAudioTrack::removeListener(int id)
{
    m_listeners.erase(id);
}

} // namespace halyard
