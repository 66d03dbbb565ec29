/*
 * Keeps a track's id, source and enabled flag, and tells each registered listener when the flag
 * changes.
 */
#include <Halyard/gst/GstAudioTrack.h>

namespace halyard {

GstAudioTrack::GstAudioTrack(QString trackId, std::shared_ptr<RTCAudioSource> source)
    : m_trackId(std::move(trackId))
    , m_source(std::move(source))
{
}

void GstAudioTrack::setEnabled(bool enabled)
{
    // Setting the same value again notifies no listener, so listeners only hear of real changes.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    m_listeners.notify(enabled);
}

int GstAudioTrack::addListener(Listener listener)
{
    return m_listeners.add(std::move(listener));
}

void GstAudioTrack::removeListener(int id)
{
    m_listeners.remove(id);
}

} // namespace halyard
