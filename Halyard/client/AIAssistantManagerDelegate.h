#pragma once

#include <Halyard/client/TranscriptionItem.h>
#include <Halyard/client/WidgetSettings.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace halyard {

// What the AI assistant manager tells the application, synchronously, as each change happens. The
// manager holds its delegate weakly.
class AIAssistantManagerDelegate {
public:
    virtual ~AIAssistantManagerDelegate() = default;

    // A whole assistant message, after the manager has handled it.
    virtual void aiConversationReceived(const QJsonObject& message) = 0;
    // The gateway's notice that the call `callId` rings.
    virtual void ringingAckReceived(const QString& callId) = 0;
    virtual void connectionStateChanged(bool isConnected, const std::optional<QString>& targetId) = 0;
    // The whole transcript after a change.
    virtual void transcriptionsUpdated(const QList<TranscriptionItem>& transcriptions) = 0;
    virtual void widgetSettingsUpdated(const WidgetSettings& settings) = 0;
};

} // namespace halyard
