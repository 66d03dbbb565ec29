#pragma once

#include <Halyard/client/TranscriptPublisher.h>
#include <Halyard/client/TranscriptionItem.h>
#include <Halyard/client/WidgetSettings.h>
#include <Halyard/time/Clock.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace halyard {

class AIAssistantManagerDelegate;
class Socket;

// The state of a conversation with an AI assistant over the signalling socket: whether the client is
// connected to an assistant and to which target, the running transcript and the latest widget
// settings. The voice client owns one, feeds it every received message and clears it; the
// application reads the transcript, follows it through the delegate or the two publishers, and sends
// its own text and images to the assistant.
//
// Main thread only; publishers deliver on the main thread's event loop.
class AIAssistantManager {
public:
    using TranscriptHandler = std::function<void(const QList<TranscriptionItem>&)>;
    using ItemHandler = std::function<void(const TranscriptionItem&)>;

    // The content of a user item that holds only images.
    static inline const QString imageAttachedText = QStringLiteral("Image attached");

    // `clock` times the transcript's items.
    explicit AIAssistantManager(std::shared_ptr<Clock> clock = Clock::system());
    AIAssistantManager(const AIAssistantManager&) = delete;
    AIAssistantManager& operator=(const AIAssistantManager&) = delete;

    std::shared_ptr<AIAssistantManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AIAssistantManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    // The socket the user's messages go out on, held weakly.
    void setSocket(std::weak_ptr<Socket> socket);

    // Connection to an assistant.
    bool isConnected() const { return m_isConnected; }
    std::optional<QString> currentTargetId() const { return m_currentTargetId; }
    std::optional<QString> currentTargetType() const { return m_currentTargetType; }
    std::optional<QString> currentTargetVersionId() const { return m_currentTargetVersionId; }
    // Stores the connection and its target; the delegate hears when the connection flag changes.
    void updateConnectionState(bool isConnected, const std::optional<QString>& targetId,
        const std::optional<QString>& targetType, const std::optional<QString>& targetVersionId);
    // {"isConnected", "targetId", "targetType", "targetVersionId"}, absent targets as null.
    QJsonObject connectionInfo() const;
    // Connected, with a target id.
    bool isAssistantActive() const;
    // The target id while connected.
    std::optional<QString> activeTargetId() const;

    // Received messages.
    //
    // Handles one received message (its whole JSON object) when it is the assistant's: an assistant
    // message, a ringing notice, a transcription or widget settings, tested in that order. False when
    // the message was for somebody else.
    bool processIncomingMessage(const QJsonObject& message);
    // What an assistant message carries: widget settings, transcriptions, conversation events, text
    // deltas and user items, each pass run in full.
    void handleAIConversation(const QJsonObject& message);
    // The items of a conversation's "events" and then of its "messages".
    void handleTranscriptionEvents(const QJsonObject& conversation);
    // A piece of the assistant's answer: appended to its item, or the start of a new item.
    void handleResponseTextDelta(const QJsonObject& params);
    // An item the user created, completed or in progress: added, or replacing the item of its id.
    void handleConversationItemCreated(const QJsonObject& params);

    // The transcript.
    QList<TranscriptionItem> getTranscriptions() const { return m_transcriptions; }
    QList<TranscriptionItem> currentTranscriptions() const { return m_transcriptions; }
    // Appends an item whose id is new, and tells the delegate and both publishers; an item with a
    // known id is refused with a warning.
    void addTranscription(const TranscriptionItem& item);
    // The items of `role`, compared ignoring case, in transcript order.
    QList<TranscriptionItem> transcriptions(const QString& role) const;
    QList<TranscriptionItem> userTranscriptions() const;
    QList<TranscriptionItem> assistantTranscriptions() const;
    QList<TranscriptionItem> partialTranscriptions() const;
    QList<TranscriptionItem> finalTranscriptions() const;
    void removeTranscriptions(const QString& role);
    // The item a whole message carries: its params' "transcript", the "transcript" of its params'
    // "conversation", or the params themselves for a transcription or speech method.
    std::optional<TranscriptionItem> transcriptionItem(const QJsonObject& message) const;
    // One item of the gateway: none without a non-empty content (or text).
    std::optional<TranscriptionItem> parseTranscriptionItem(const QJsonObject& item) const;

    // Widget settings.
    std::optional<WidgetSettings> getWidgetSettings() const { return m_widgetSettings; }
    void updateWidgetSettings(const WidgetSettings& settings);

    // Clearing. The transcript alone (the publishers are not told), everything but the connection
    // (subscriptions end), or everything.
    void clearTranscriptions();
    void clearAll();
    void reset();

    // Sending.
    //
    // Sends the user's text and images (base64, or data URLs) as an AI conversation request, after
    // adding them to the transcript. False when not connected, when there is neither text (ignoring
    // white space) nor an image, or when the request could not go out.
    bool sendMessage(const QString& message, const std::optional<QStringList>& base64Images = std::nullopt,
        const QString& imageFormat = QStringLiteral("jpeg"));
    // Adds a transcription of the user's voice, once; false when not connected. Nothing is sent.
    bool sendVoiceTranscription(const TranscriptionItem& item);

    // Subscriptions, delivered on the main thread: the whole transcript after each added item or removed
    // role, and each added item. Each lasts until cancelled or until clearAll.
    std::shared_ptr<TranscriptCancellable> subscribeToTranscriptUpdates(TranscriptHandler handler);
    std::shared_ptr<TranscriptCancellable> subscribeToTranscriptItems(ItemHandler handler);

    // Messages of the gateway.
    static bool isAIAssistantMessage(const QJsonObject& message);
    // The params' "widget_settings", "ui_config", or "assistant_config"'s "widget".
    static std::optional<WidgetSettings> widgetSettings(const QJsonObject& message);
    // The call id of a "zuzida_rtc.ringing" notice.
    static std::optional<QString> ringingAckCallId(const QJsonObject& message);

private:
    // An item's id: the text of `key`, else a new random id.
    static QString idOr(const QJsonObject& object, const QString& key);
    // Replaces the item with `item`'s id in place; false when there is none.
    bool replaceTranscription(const TranscriptionItem& item);
    void tellTranscriptionsUpdated();

    const std::shared_ptr<Clock> m_clock;
    std::weak_ptr<AIAssistantManagerDelegate> m_delegate;
    bool m_isConnected = false;
    std::optional<QString> m_currentTargetId;
    std::optional<QString> m_currentTargetType;
    std::optional<QString> m_currentTargetVersionId;
    QList<TranscriptionItem> m_transcriptions;
    std::optional<WidgetSettings> m_widgetSettings;
    std::weak_ptr<Socket> m_socket;
    const std::shared_ptr<TranscriptPublisher<QList<TranscriptionItem>>> m_transcriptUpdatePublisher;
    const std::shared_ptr<TranscriptPublisher<TranscriptionItem>> m_transcriptItemPublisher;
    QList<std::shared_ptr<TranscriptCancellable>> m_transcriptUpdateCancellables;
    QList<std::shared_ptr<TranscriptCancellable>> m_transcriptItemCancellables;
};

} // namespace halyard
