#include "Corvane/phone/MicrophonePermission.h"

#include <Halyard/gst/AudioInputs.h>

namespace corvane {

AudioInputPermission::AudioInputPermission(halyard::GstEngineOptions engine)
    : m_engine(std::move(engine))
{
}

bool AudioInputPermission::isGranted() const
{
    return halyard::hasAudioInput(m_engine);
}

} // namespace corvane
