// The AI assistant's conversation: what the gateway's messages make of the transcript and the widget
// settings, who hears of each change, and what the user's messages send.
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "TxClientFixture.h"

#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/client/AIAssistantManagerDelegate.h>

#include <QCoreApplication>
#include <QJsonArray>

using halyard::AIAssistantManager;
using halyard::TranscriptionItem;
using halyard::WidgetSettings;

namespace {

// Every report of the manager, one line each, in order.
class RecordingAssistantDelegate : public halyard::AIAssistantManagerDelegate {
public:
    // Logs the message's method. A message without one logs nothing after the space.
    void aiConversationReceived(const QJsonObject& message) override
    {
        events.append(QStringLiteral("aiConversationReceived ") + message.value("method").toString());
    }
    void ringingAckReceived(const QString& callId) override { events.append("ringingAckReceived " + callId); }
    void connectionStateChanged(bool isConnected, const std::optional<QString>& targetId) override
    {
        // The connected flag prints as 1 or 0, and a missing target prints as '-'.
        events.append(
            QStringLiteral("connectionStateChanged %1 %2").arg(isConnected).arg(targetId.value_or("-")));
    }
    void transcriptionsUpdated(const QList<TranscriptionItem>& transcriptions) override
    {
        events.append(QStringLiteral("transcriptionsUpdated %1").arg(transcriptions.size()));
    }
    void widgetSettingsUpdated(const WidgetSettings& settings) override
    {
        // A settings update is logged by its theme, or '-' when none is set.
        events.append("widgetSettingsUpdated " + settings.theme.value_or("-"));
    }
    QStringList events;
};

// Wraps params in a JSON-RPC ai_conversation request with a fixed id of 1.
QJsonObject aiConversation(const QJsonObject& params)
{
    return QJsonObject {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ai_conversation"}, {"params", params}};
}

// Builds a text delta of response resp-1. item_id is added only when itemId is a string, so the
// default gives a delta with no item.
QJsonObject delta(const QString& text, const QJsonValue& itemId = {})
{
    QJsonObject params {{"type", "response.text.delta"}, {"delta", text}, {"response_id", "resp-1"}};
    if (itemId.isString())
        params.insert("item_id", itemId);
    return aiConversation(params);
}

QJsonObject userItem(const QJsonObject& item)
{
    return aiConversation(QJsonObject {{"type", "conversation.item.created"}, {"item", item}});
}

struct AssistantFixture : ::testing::Test {
    // The delegate is set before any test step runs, so the manager's reports from the first
    // message on are recorded.
    AssistantFixture() { manager.setDelegate(delegate); }

    // Runs the publishers' deliveries that are due.
    static void deliver() { QCoreApplication::processEvents(); }
    QStringList messages() const { return loggedMessages(*capture.sink); }

    LogCapture capture;
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // Declared after clock, so the clock already exists when the manager takes it.
    AIAssistantManager manager {clock};
    std::shared_ptr<RecordingAssistantDelegate> delegate = std::make_shared<RecordingAssistantDelegate>();
};

} // namespace

TEST_F(AssistantFixture, MessagesAreRecognisedByMethodOrByTheirParams)
{
    struct Case {
        const char* name;
        QJsonObject message;
        bool handled;
        QStringList events;
    };
    // A message counts as handled for any of these reasons: its method is ai_conversation or
    // contains "assistant"; its params carry a conversation_id or an ai_assistant target_type; it
    // is a ringing notice with a callID, a transcription method, or carries ui_config. An empty
    // ui_config still gives settings whose theme is dark, the default. A ringing notice without
    // callID and an INVITE are not handled and tell the delegate nothing.
    const Case cases[] = {
        {"ai_conversation without params", QJsonObject {{"method", "ai_conversation"}}, true,
            {"aiConversationReceived ai_conversation"}},
        {"a method naming the assistant", QJsonObject {{"method", "x.assistant.y"}}, true,
            {"aiConversationReceived x.assistant.y"}},
        {"a conversation id under any method",
            QJsonObject {{"method", "zuzida_rtc.info"}, {"params", QJsonObject {{"conversation_id", 3}}}},
            true, {"aiConversationReceived zuzida_rtc.info"}},
        {"an assistant target", QJsonObject {{"params", QJsonObject {{"target_type", "ai_assistant"}}}}, true,
            {"aiConversationReceived "}},
        {"a ringing notice",
            QJsonObject {{"method", "zuzida_rtc.ringing"}, {"params", QJsonObject {{"callID", "c-1"}}}}, true,
            {"ringingAckReceived c-1"}},
        {"a ringing notice without its call",
            QJsonObject {{"method", "zuzida_rtc.ringing"}, {"params", QJsonObject {}}}, false, {}},
        {"a transcription method",
            QJsonObject {
                {"method", "speech.final"}, {"params", QJsonObject {{"text", "hello"}, {"id", "t-1"}}}},
            true, {"transcriptionsUpdated 1"}},
        {"widget settings under ui_config",
            QJsonObject {{"params", QJsonObject {{"ui_config", QJsonObject {}}}}}, true,
            {"widgetSettingsUpdated dark"}},
        {"an INVITE", TxClientFixture::invite(QUuid::createUuid()), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so each case compares only the reports from its own message.
        delegate->events.clear();
        EXPECT_EQ(manager.processIncomingMessage(c.message), c.handled);
        EXPECT_EQ(delegate->events, c.events);
    }
}

TEST_F(AssistantFixture, DeltasOfOneItemGrowOneAssistantItemAndOnlyItsStartIsPublished)
{
    QList<QList<TranscriptionItem>> updates;
    QList<TranscriptionItem> items;
    manager.subscribeToTranscriptUpdates(
        [&updates](const QList<TranscriptionItem>& list) { updates.append(list); });
    manager.subscribeToTranscriptItems([&items](const TranscriptionItem& item) { items.append(item); });

    // Sends two deltas for item-7, two virtual seconds apart, then one delivery run.
    manager.processIncomingMessage(delta("Hello", "item-7"));
    clock->advance(2.0);
    manager.processIncomingMessage(delta(", world", "item-7"));
    deliver();

    // The second delta was appended to the existing item rather than starting another one.
    ASSERT_EQ(manager.getTranscriptions().size(), 1);
    const TranscriptionItem item = manager.getTranscriptions().first();
    EXPECT_EQ(item.id, "item-7");
    EXPECT_EQ(item.role, "assistant");
    EXPECT_EQ(item.content, "Hello, world");
    EXPECT_TRUE(item.isPartial);
    EXPECT_EQ(item.itemType, "response_delta");
    EXPECT_EQ(
        item.metadata, (QJsonObject {{"response_id", "resp-1"}, {"content_index", 0}, {"output_index", 0}}));
    EXPECT_EQ(item.timestamp, clock->wallNow()) << "a delta renews the time";
    EXPECT_EQ(delegate->events,
        (QStringList {"transcriptionsUpdated 1", "aiConversationReceived ai_conversation",
            "transcriptionsUpdated 1", "aiConversationReceived ai_conversation"}))
        << "the whole message reaches the delegate after its handling";
    // Subscribers were told once, with the item as first published ("Hello"). The growth from
    // later deltas is not published to them.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().content, "Hello");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.first().first().content, "Hello");
}

TEST_F(AssistantFixture, DeltasWithoutAnItemEachStartTheirOwnAndADeltaWithoutTextIsSkipped)
{
    manager.processIncomingMessage(delta("one"));
    manager.processIncomingMessage(delta("two"));
    // The third message has no delta field, so no item is added and a log line records the miss.
    manager.processIncomingMessage(aiConversation(QJsonObject {{"type", "response.text.delta"}}));
    const QList<TranscriptionItem> items = manager.getTranscriptions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_NE(items[0].id, items[1].id);
    // The round trip through QUuid rebuilds the id in upper case without braces. Equality means
    // the id already had that form.
    EXPECT_TRUE(QUuid::fromString(items[0].id).toString(QUuid::WithoutBraces).toUpper() == items[0].id)
        << "a new id is an upper-case UUID";
    EXPECT_TRUE(messages().contains("AIAssistantManager:: No delta found in response.text.delta message"));
}

TEST_F(AssistantFixture, UserItemsTakeTheirTextsTranscriptsAndImages)
{
    const QJsonObject image {
        {"type", "image_url"}, {"image_url", QJsonObject {{"url", "https://example.test/a.png"}}}};
    struct Case {
        const char* name;
        QJsonObject item;
        QString content;
        QString itemType;
        bool isPartial;
        QJsonObject metadata;
        std::optional<QStringList> imageUrls;
    };
    // Content is "Image attached" when images are the only parts. Otherwise it is the joined text
    // of the text parts, an audio part's transcript, or a plain string. isPartial follows status
    // in_progress. has_image and image_count appear in the metadata only when images are present.
    const Case cases[] = {
        {"one image part only",
            QJsonObject {
                {"id", "u-1"}, {"role", "user"}, {"status", "completed"}, {"content", QJsonArray {image}}},
            "Image attached", "text_message_with_image", false,
            QJsonObject {
                {"status", "completed"}, {"content_type", "text"}, {"has_image", true}, {"image_count", 1}},
            QStringList {"https://example.test/a.png"}},
        {"two text parts",
            QJsonObject {{"id", "u-2"}, {"role", "user"}, {"status", "in_progress"},
                {"content",
                    QJsonArray {QJsonObject {{"type", "text"}, {"text", "Good "}},
                        QJsonObject {{"type", "text"}, {"text", "morning"}}}}},
            "Good morning", "text", true, QJsonObject {{"status", "in_progress"}, {"content_type", "text"}},
            std::nullopt},
        {"a transcript part",
            QJsonObject {{"id", "u-3"}, {"role", "user"}, {"status", "completed"},
                {"content",
                    QJsonArray {QJsonObject {{"type", "input_audio"}, {"transcript", "Call me back"}}}}},
            "Call me back", "input_audio", false,
            QJsonObject {{"status", "completed"}, {"content_type", "input_audio"}}, std::nullopt},
        {"direct text",
            QJsonObject {{"id", "u-4"}, {"role", "user"}, {"status", "completed"}, {"content", "Hi"}}, "Hi",
            "text", false, QJsonObject {{"status", "completed"}, {"content_type", "text"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.processIncomingMessage(userItem(c.item));
        // Each case appends to the transcript, so the last item is the one just processed.
        const TranscriptionItem item = manager.getTranscriptions().last();
        EXPECT_EQ(item.id, c.item.value("id").toString());
        EXPECT_EQ(item.role, "user");
        EXPECT_EQ(item.content, c.content);
        EXPECT_EQ(item.itemType, c.itemType);
        EXPECT_EQ(item.isPartial, c.isPartial);
        EXPECT_EQ(item.metadata, c.metadata);
        EXPECT_EQ(item.imageUrls, c.imageUrls);
    }
}

TEST_F(AssistantFixture, UserItemsThatAreNotTheUsersOrNotUnderWayAreSkippedAndALaterStateReplacesTheItem)
{
    struct Case {
        const char* name;
        QJsonObject item;
        QString logged;
    };
    // Each of these is refused with its own log line and leaves the transcript empty. A missing
    // status is logged as "nil".
    const Case cases[] = {
        {"the assistant's", QJsonObject {{"role", "assistant"}, {"status", "completed"}, {"content", "Hi"}},
            "AIAssistantManager:: Skipping non-user item: role=assistant"},
        {"no status", QJsonObject {{"role", "user"}, {"content", "Hi"}},
            "AIAssistantManager:: Skipping item with status: nil"},
        {"no content", QJsonObject {{"role", "user"}, {"status", "completed"}, {"content", QJsonArray {}}},
            "AIAssistantManager:: No valid content found in conversation item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.processIncomingMessage(userItem(c.item));
        EXPECT_TRUE(manager.getTranscriptions().isEmpty());
        EXPECT_TRUE(messages().contains(c.logged));
    }

    QList<TranscriptionItem> items;
    manager.subscribeToTranscriptItems([&items](const TranscriptionItem& item) { items.append(item); });
    // The same id u-9 arrives first in progress, then completed. The second message replaces the
    // first one's content and partial flag in place.
    manager.processIncomingMessage(userItem(
        QJsonObject {{"id", "u-9"}, {"role", "user"}, {"status", "in_progress"}, {"content", "Hel"}}));
    manager.processIncomingMessage(userItem(
        QJsonObject {{"id", "u-9"}, {"role", "user"}, {"status", "completed"}, {"content", "Hello"}}));
    deliver();
    ASSERT_EQ(manager.getTranscriptions().size(), 1);
    EXPECT_EQ(manager.getTranscriptions().first().content, "Hello");
    EXPECT_FALSE(manager.getTranscriptions().first().isPartial);
    EXPECT_EQ(items.size(), 1) << "the replacement is not published";
}

TEST_F(AssistantFixture, ParsedItemsTakeTheirFieldsFromEitherSpelling)
{
    struct Case {
        const char* name;
        QJsonObject item;
        std::optional<TranscriptionItem> expected;
    };
    const QDateTime now = clock->wallNow();
    // Content comes from content or text, role from role or speaker (otherwise "unknown"), and
    // itemType from itemType or type. isPartial comes from isPartial or from the negation of
    // isFinal. A timestamp is read as ISO text without fractions or as epoch seconds. A fractional
    // ISO string falls back to the clock's now. Values of the wrong type are ignored. Empty
    // content gives no item, even when text is present.
    const Case cases[] = {
        {"full",
            QJsonObject {{"id", "i-1"}, {"content", "Yes"}, {"role", "user"}, {"itemType", "note"},
                {"isPartial", true}, {"timestamp", "2024-05-06T10:11:12Z"},
                {"metadata", QJsonObject {{"k", 1}}}},
            TranscriptionItem {"i-1", "user", "Yes", true,
                QDateTime::fromString("2024-05-06T10:11:12Z", Qt::ISODate), "note", QJsonObject {{"k", 1}},
                std::nullopt}},
        {"second spellings",
            QJsonObject {{"id", "i-2"}, {"text", "No"}, {"speaker", "agent"}, {"type", "speech"},
                {"isFinal", false}, {"timestamp", 1700000000}},
            TranscriptionItem {"i-2", "agent", "No", true, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                "speech", std::nullopt, std::nullopt}},
        {"fractional seconds read as now",
            QJsonObject {{"id", "i-3"}, {"content", "Maybe"}, {"timestamp", "2024-05-06T10:11:12.500Z"}},
            TranscriptionItem {
                "i-3", "unknown", "Maybe", false, now, std::nullopt, std::nullopt, std::nullopt}},
        {"content of another type falls back to text",
            QJsonObject {{"id", "i-4"}, {"content", 5}, {"text", "Five"}, {"isPartial", "yes"}},
            TranscriptionItem {
                "i-4", "unknown", "Five", false, now, std::nullopt, std::nullopt, std::nullopt}},
        {"empty content", QJsonObject {{"id", "i-5"}, {"content", ""}, {"text", "unused"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.parseTranscriptionItem(c.item), c.expected);
    }
}

TEST_F(AssistantFixture, AnItemWithAKnownIdIsRefusedOnceWithAWarning)
{
    QList<TranscriptionItem> items;
    manager.subscribeToTranscriptItems([&items](const TranscriptionItem& item) { items.append(item); });
    const TranscriptionItem first {"same", "user", "first", false, clock->wallNow(), {}, {}, {}};
    manager.addTranscription(first);
    delegate->events.clear();
    // A second item with the id "same" is dropped. The transcript, the delegate and the
    // subscribers see nothing of it, and the warning is logged exactly once.
    manager.addTranscription(
        TranscriptionItem {"same", "user", "second", false, clock->wallNow(), {}, {}, {}});
    deliver();
    EXPECT_EQ(manager.getTranscriptions(), QList<TranscriptionItem> {first});
    EXPECT_TRUE(delegate->events.isEmpty());
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(messages().filter("Transcription item already exists: same").size(), 1);
}

TEST_F(AssistantFixture, WidgetSettingsTakeTheirDefaultsWhereTheDictionaryIsSilent)
{
    // The defaults are theme dark, state collapsed and position fixed. Every other field stays
    // unset.
    WidgetSettings defaults;
    defaults.theme = "dark";
    defaults.defaultState = "collapsed";
    defaults.position = "fixed";
    WidgetSettings spelled = defaults;
    spelled.language = "fr";
    spelled.autoStart = true;
    spelled.showTranscript = false;
    spelled.customStyles = QJsonObject {{"color", "red"}};
    WidgetSettings visualiser = defaults;
    // An empty audio_visualizer_config still yields a config, filled with these two values.
    visualiser.audioVisualizerConfig = halyard::AudioVisualizerConfig {"verdant", "roundBars"};

    struct Case {
        const char* name;
        QJsonObject dictionary;
        WidgetSettings expected;
    };
    // The second spellings lang, autoStart, showTranscript and styles are accepted. A value of the
    // wrong type is ignored field by field, and the default stays in its place.
    const Case cases[] = {
        {"empty", QJsonObject {}, defaults},
        {"second spellings",
            QJsonObject {{"lang", "fr"}, {"autoStart", true}, {"showTranscript", false},
                {"styles", QJsonObject {{"color", "red"}}}},
            spelled},
        {"wrong types", QJsonObject {{"theme", 1}, {"auto_start", "true"}, {"position", QJsonObject {}}},
            defaults},
        {"an empty visualiser", QJsonObject {{"audio_visualizer_config", QJsonObject {}}}, visualiser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetSettings::fromDictionary(c.dictionary), c.expected);
    }

    // The settings arrive as the message's widget_settings field and under the widget_settings
    // type at once.
    manager.processIncomingMessage(aiConversation(
        QJsonObject {{"widget_settings", QJsonObject {{"theme", "light"}}}, {"type", "widget_settings"}}));
    EXPECT_EQ(manager.getWidgetSettings()->theme, "light");
    EXPECT_EQ(delegate->events.filter("widgetSettingsUpdated").size(), 2) << "each pass of the message runs";
}

TEST_F(AssistantFixture, QueriesReadTheTranscriptByRoleAndByState)
{
    const QDateTime now = clock->wallNow();
    manager.addTranscription(TranscriptionItem {"1", "user", "a", false, now, {}, {}, {}});
    manager.addTranscription(TranscriptionItem {"2", "assistant", "b", true, now, {}, {}, {}});
    manager.addTranscription(TranscriptionItem {"3", "User", "c", true, now, {}, {}, {}});
    const auto ids = [](const QList<TranscriptionItem>& items) {
        QStringList result;
        for (const TranscriptionItem& item : items)
            result.append(item.id);
        return result;
    };
    // Role matching ignores case, so "USER" finds both "user" and "User". The partial and final
    // lists split on isPartial.
    EXPECT_EQ(ids(manager.transcriptions("USER")), (QStringList {"1", "3"}));
    EXPECT_EQ(ids(manager.assistantTranscriptions()), (QStringList {"2"}));
    EXPECT_EQ(ids(manager.partialTranscriptions()), (QStringList {"2", "3"}));
    EXPECT_EQ(ids(manager.finalTranscriptions()), (QStringList {"1"}));
    // Drops every item of that role, again ignoring case, which leaves only the assistant's item.
    manager.removeTranscriptions("user");
    EXPECT_EQ(ids(manager.getTranscriptions()), (QStringList {"2"}));
}

TEST_F(AssistantFixture, AfterClearAllNoSubscriberHearsAnythingAndACancelledSubscriptionEndsOnce)
{
    int updates = 0;
    int items = 0;
    // Holding this subscription does not keep it alive once clearAll runs.
    const std::shared_ptr<halyard::TranscriptCancellable> kept
        = manager.subscribeToTranscriptUpdates([&updates](const QList<TranscriptionItem>&) { ++updates; });
    manager.subscribeToTranscriptItems([&items](const TranscriptionItem&) { ++items; });
    manager.updateWidgetSettings(WidgetSettings::fromDictionary({}));
    // clearAll drops the subscribers and the widget settings. The delegate still hears about the
    // new transcript afterwards.
    manager.clearAll();
    manager.addTranscription(TranscriptionItem {"1", "user", "a", false, clock->wallNow(), {}, {}, {}});
    deliver();
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(items, 0);
    EXPECT_FALSE(manager.getWidgetSettings());
    EXPECT_EQ(delegate->events.last(), "transcriptionsUpdated 1");

    int heard = 0;
    {
        // Cancelled while still held, so the later add reaches no one.
        const std::shared_ptr<halyard::TranscriptCancellable> subscription
            = manager.subscribeToTranscriptItems([&heard](const TranscriptionItem&) { ++heard; });
        subscription->cancel();
    }
    manager.addTranscription(TranscriptionItem {"2", "user", "b", false, clock->wallNow(), {}, {}, {}});
    deliver();
    EXPECT_EQ(heard, 0);
}

TEST_F(AssistantFixture, ConnectionChangesAreToldOnlyWhenTheFlagChangesAndResetEndsEverything)
{
    // Two connected updates in a row report only once, because the flag did not change. The info
    // keeps the latest target and version.
    manager.updateConnectionState(true, "agent-1", "ai_assistant", std::nullopt);
    manager.updateConnectionState(true, "agent-2", "ai_assistant", "v2");
    EXPECT_EQ(manager.connectionInfo(),
        (QJsonObject {{"isConnected", true}, {"targetId", "agent-2"}, {"targetType", "ai_assistant"},
            {"targetVersionId", "v2"}}));
    EXPECT_TRUE(manager.isAssistantActive());
    // reset reports a disconnection with no target and an empty transcript, and sets every
    // connection field to null.
    manager.reset();
    EXPECT_EQ(delegate->events,
        (QStringList {
            "connectionStateChanged 1 agent-1", "connectionStateChanged 0 -", "transcriptionsUpdated 0"}));
    EXPECT_EQ(manager.connectionInfo(),
        (QJsonObject {{"isConnected", false}, {"targetId", QJsonValue::Null},
            {"targetType", QJsonValue::Null}, {"targetVersionId", QJsonValue::Null}}));
    EXPECT_FALSE(manager.activeTargetId());
}

TEST_F(AssistantFixture, SendingNeedsAConnectionAndTextOrImagesAndASocket)
{
    // There are three refusals in this order: not connected; whitespace-only text with no images,
    // which counts as empty; and no socket. The last one still adds the user's item first.
    EXPECT_FALSE(manager.sendMessage("Hello"));
    EXPECT_TRUE(
        messages().contains("AIAssistantManager:: Cannot send message - not connected to AI Assistant"));

    manager.updateConnectionState(true, "agent-1", "ai_assistant", std::nullopt);
    EXPECT_FALSE(manager.sendMessage("  \n "));
    EXPECT_TRUE(messages().contains("AIAssistantManager:: Cannot send empty message without images"));
    EXPECT_TRUE(manager.getTranscriptions().isEmpty());

    EXPECT_FALSE(manager.sendMessage("Hello")) << "no socket";
    EXPECT_TRUE(messages().contains("AIAssistantManager:: Cannot send message - socket not available"));
    ASSERT_EQ(manager.getTranscriptions().size(), 1) << "the item stays";
    const TranscriptionItem item = manager.getTranscriptions().first();
    EXPECT_EQ(item.content, "Hello");
    EXPECT_EQ(item.itemType, "text_message");
    EXPECT_EQ(item.metadata, (QJsonObject {{"message_type", "text_input"}}));
}

TEST_F(TxClientFixture, AMessageWithAnImageGoesToTheGatewayAsAnAIConversationRequest)
{
    // connectAndRegister gives the client a gateway socket, which the bare manager in the tests
    // above never had.
    connectAndRegister();
    halyard::AIAssistantManager& assistant = client->aiAssistantManager();
    assistant.updateConnectionState(true, "agent-1", "ai_assistant", std::nullopt);

    // Blank text alone is refused. The same text with images is sent, kept exactly as typed.
    EXPECT_FALSE(client->sendAIAssistantMessage("   "));
    EXPECT_TRUE(
        client->sendAIAssistantMessage("   ", QStringList {"QUJD", "data:image/png;base64,REVG"}, "jpeg"));
    ASSERT_TRUE(waitForRequests("ai_conversation", 1));
    const QJsonObject request = gateway.requestsFromClients("ai_conversation").first();
    // The item id is generated, so it is read back from the request and then matched against the
    // transcript's item.
    const QJsonObject item = request["params"]["item"].toObject();
    const QString id = item["id"].toString();
    EXPECT_EQ(request["params"].toObject(),
        (QJsonObject {{"type", "conversation.item.create"},
            {"item",
                QJsonObject {{"id", id}, {"type", "message"}, {"role", "user"},
                    {"content",
                        QJsonArray {QJsonObject {{"type", "input_text"}, {"text", "   "}},
                            QJsonObject {{"type", "image_url"},
                                {"image_url", QJsonObject {{"url", "data:image/jpeg;base64,QUJD"}}}},
                            QJsonObject {{"type", "image_url"},
                                {"image_url", QJsonObject {{"url", "data:image/png;base64,REVG"}}}}}}}}}));

    const TranscriptionItem sent = assistant.getTranscriptions().last();
    EXPECT_EQ(sent.id, id);
    EXPECT_EQ(sent.content, "   ");
    EXPECT_EQ(sent.itemType, "text_message_with_image");
    EXPECT_EQ(sent.imageUrls, (QStringList {"data:image/jpeg;base64,QUJD", "data:image/png;base64,REVG"}));
    EXPECT_EQ(sent.metadata,
        (QJsonObject {{"message_type", "text_input"}, {"has_image", true}, {"image_count", 2},
            {"image_format", "jpeg"}}));
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("TxClient:: sendAIAssistantMessage() text message with 2 image(s): '   '"));

    // A socket that no longer carries anything does not send, and says so.
    client->socket()->setConnected(false);
    EXPECT_FALSE(client->sendAIAssistantMessage("Still there?"));
    EXPECT_EQ(gateway.requestsFromClients("ai_conversation").size(), 1);
}

TEST_F(TxClientFixture, TheClientFeedsItsAssistantAndClearsItWhenACallEndsAndOnDisconnect)
{
    connectAndRegister();
    halyard::AIAssistantManager& assistant = client->aiAssistantManager();
    // One delta message that also carries widget_settings fills both the transcript and the
    // settings.
    push(QJsonObject {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ai_conversation"},
        {"params",
            QJsonObject {{"type", "response.text.delta"}, {"delta", "Hi"}, {"item_id", "a-1"},
                {"widget_settings", QJsonObject {{"theme", "light"}}}}}});
    ASSERT_EQ(assistant.getTranscriptions().size(), 1);
    EXPECT_TRUE(assistant.getWidgetSettings());

    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    // A bye with NORMAL_CLEARING for the invited call ends it.
    push(VoiceGateway::request("zuzida_rtc.bye",
        QJsonObject {{"callID", RecordingTxDelegate::idText(callId)}, {"cause", "NORMAL_CLEARING"}}));
    EXPECT_TRUE(assistant.getTranscriptions().isEmpty()) << "a call's end clears the transcript";
    EXPECT_TRUE(assistant.getWidgetSettings()) << "and nothing else";

    // Disconnecting also drops the widget settings that the call's end kept.
    client->disconnect();
    EXPECT_FALSE(assistant.getWidgetSettings());
}
