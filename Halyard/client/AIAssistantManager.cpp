/*
 * Handles the gateway's JSON messages about an AI assistant and keeps the conversation's
 * transcript. processIncomingMessage sorts each message into an assistant conversation, a ringing
 * acknowledgment, a transcription or widget settings, and hands it to a handler. Every handler
 * stores items in m_transcriptions, whose ids are kept unique, and tells the delegate; added items
 * also go to two publishers. The connection flag and target ids set by updateConnectionState gate
 * sendMessage, which also needs the socket from setSocket. m_clock supplies every timestamp that a
 * message does not carry, so it has to be set at construction.
 */
#include <Halyard/client/AIAssistantManager.h>

#include <Halyard/client/AIAssistantManagerDelegate.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/AIConversationMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/Socket.h>

#include <QUuid>

#include <cmath>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// A fresh random id in its standard upper-case form.
QString newItemId()
{
    return printedUuid(QUuid::createUuid());
}

std::optional<QJsonObject> paramsOf(const QJsonObject& message)
{
    return json::objectOrNone(message, QStringLiteral("params"));
}

// Substring test on "method", so "assistant" also matches any longer method name that contains it;
// a message without a string method never matches.
bool methodContains(const QJsonObject& message, const char* word)
{
    const std::optional<QString> method = json::stringOrNone(message, QStringLiteral("method"));
    return method && method->contains(QLatin1String(word));
}

// For log lines only; textOrNull below is the JSON form, where an absent value becomes null so the
// key is still written.
QString textOrNil(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("nil"));
}

QJsonValue textOrNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Copies the items that pass `test`, keeping their order; the list given is left unchanged.
QList<TranscriptionItem> matching(
    const QList<TranscriptionItem>& items, const std::function<bool(const TranscriptionItem&)>& test)
{
    QList<TranscriptionItem> result;
    for (const TranscriptionItem& item : items) {
        if (test(item))
            result.append(item);
    }
    return result;
}

// `seconds` after 1970-01-01 00:00 UTC; none beyond the dates a QDateTime holds.
std::optional<QDateTime> dateFromEpochSeconds(double seconds)
{
    // Rounds to whole milliseconds, so 1.0006 s becomes 1000.6 and then 1001 ms.
    const double milliseconds = std::round(seconds * 1000.0);
    // This also turns away NaN and infinities, and it keeps the cast to qint64 in range, since
    // 8.64e15 is far below that type's limit.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}

// "text message", or "text message with <n> image(s)".
QString describeMessage(qsizetype imageCount)
{
    return imageCount == 0 ? QStringLiteral("text message")
                           : QStringLiteral("text message with %1 image(s)").arg(imageCount);
}

} // namespace

// m_clock is dereferenced by every handler that stamps an item, so the pointer passed here must
// not be null.
AIAssistantManager::AIAssistantManager(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock))
    , m_transcriptUpdatePublisher(TranscriptPublisher<QList<TranscriptionItem>>::create())
    , m_transcriptItemPublisher(TranscriptPublisher<TranscriptionItem>::create())
{
    log().info(QStringLiteral("AIAssistantManager:: Initialized"));
}

void AIAssistantManager::setSocket(std::weak_ptr<Socket> socket)
{
    // Held weakly: the manager does not keep the socket alive, and sendMessage locks it again on
    // each call.
    m_socket = std::move(socket);
    log().info(QStringLiteral("AIAssistantManager:: Socket reference set"));
}

// Connection.

void AIAssistantManager::updateConnectionState(bool isConnected, const std::optional<QString>& targetId,
    const std::optional<QString>& targetType, const std::optional<QString>& targetVersionId)
{
    // The old flag is kept so that the delegate is told only when connected flips. A change of
    // target while the connection stays up is stored and logged, but nobody is told about it.
    const bool wasConnected = m_isConnected;
    m_isConnected = isConnected;
    m_currentTargetId = targetId;
    m_currentTargetType = targetType;
    m_currentTargetVersionId = targetVersionId;
    log().info(QStringLiteral("AIAssistantManager:: Connection state changed - connected: ")
        + boolText(isConnected) + QStringLiteral(", targetId: ") + textOrNil(targetId));
    if (wasConnected != isConnected) {
        if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
            receiver->connectionStateChanged(isConnected, targetId);
    }
}

QJsonObject AIAssistantManager::connectionInfo() const
{
    // Absent target fields are written as JSON null rather than left out, so a reader always finds
    // all four keys.
    return QJsonObject {
        {QStringLiteral("isConnected"), m_isConnected},
        {QStringLiteral("targetId"), textOrNull(m_currentTargetId)},
        {QStringLiteral("targetType"), textOrNull(m_currentTargetType)},
        {QStringLiteral("targetVersionId"), textOrNull(m_currentTargetVersionId)},
    };
}

bool AIAssistantManager::isAssistantActive() const
{
    // Connected alone is not enough; a target id must also be set, while activeTargetId below
    // hides the id whenever the connection is down.
    return m_isConnected && m_currentTargetId.has_value();
}

std::optional<QString> AIAssistantManager::activeTargetId() const
{
    return m_isConnected ? m_currentTargetId : std::nullopt;
}

// Received messages.

bool AIAssistantManager::processIncomingMessage(const QJsonObject& message)
{
    // The tests run in a fixed order and the first match wins. A conversation message that also
    // carries a transcript is therefore handled only by handleAIConversation, and the delegate
    // gets the raw message after that handler has run.
    if (isAIAssistantMessage(message)) {
        log().info(QStringLiteral("AIAssistantManager:: Processing AI conversation message"));
        handleAIConversation(message);
        if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
            receiver->aiConversationReceived(message);
        return true;
    }
    // Only an exact ringing method with a string "callID" in params counts; other messages fall
    // through to the transcription test.
    if (const std::optional<QString> callId = ringingAckCallId(message)) {
        log().info(
            QStringLiteral("AIAssistantManager:: Processing ringing acknowledgment for callId: ") + *callId);
        if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
            receiver->ringingAckReceived(*callId);
        return true;
    }
    if (const std::optional<TranscriptionItem> item = transcriptionItem(message)) {
        log().info(QStringLiteral("AIAssistantManager:: Processing transcription message"));
        addTranscription(*item);
        return true;
    }
    if (const std::optional<WidgetSettings> settings = widgetSettings(message)) {
        log().info(QStringLiteral("AIAssistantManager:: Processing widget settings message"));
        updateWidgetSettings(*settings);
        return true;
    }
    // False tells the caller that none of the four kinds matched and the message was left
    // untouched.
    return false;
}

// Each params key is checked on its own, so one message can add settings and several items at
// once. addTranscription drops repeats by id, but an item without an id gets a new id from idOr
// each time it is parsed, so the same id-less item found twice is stored twice.
void AIAssistantManager::handleAIConversation(const QJsonObject& message)
{
    const std::optional<QJsonObject> params = paramsOf(message);
    if (!params)
        return;
    // Entries without non-empty content make parseTranscriptionItem return none, and those entries
    // are skipped here without a log line.
    const auto addParsed = [this](const QJsonObject& dictionary) {
        if (const std::optional<TranscriptionItem> item = parseTranscriptionItem(dictionary))
            addTranscription(*item);
    };

    if (const std::optional<QJsonObject> settings
        = json::objectOrNone(*params, QStringLiteral("widget_settings"))) {
        log().info(QStringLiteral("AIAssistantManager:: Found widget settings in ai_conversation message"));
        updateWidgetSettings(WidgetSettings::fromDictionary(*settings));
    }
    if (const std::optional<QJsonObject> item
        = json::objectOrNone(*params, QStringLiteral("transcription"))) {
        log().info(QStringLiteral("AIAssistantManager:: Found transcription in ai_conversation message"));
        addParsed(*item);
    }
    if (const std::optional<QList<QJsonObject>> items
        = json::objectsOrNone(*params, QStringLiteral("transcriptions"))) {
        log().info(
            QStringLiteral("AIAssistantManager:: Found transcriptions array in ai_conversation message"));
        for (const QJsonObject& item : *items)
            addParsed(item);
    }
    if (const std::optional<QJsonObject> item = json::objectOrNone(*params, QStringLiteral("transcript"))) {
        log().info(QStringLiteral("AIAssistantManager:: Found transcript in ai_conversation message"));
        addParsed(*item);
    }
    if (const std::optional<QJsonObject> conversation
        = json::objectOrNone(*params, QStringLiteral("conversation")))
        handleTranscriptionEvents(*conversation);

    // The "type" dispatch runs after the key scan above. For a "widget_settings" type that also
    // has a widget_settings object, the settings are applied and sent to the delegate twice.
    const std::optional<QString> type = json::stringOrNone(*params, QStringLiteral("type"));
    if (!type)
        return;
    if (*type == QLatin1String("widget_settings")) {
        if (const std::optional<WidgetSettings> settings = widgetSettings(message)) {
            log().info(QStringLiteral("AIAssistantManager:: Processing widget_settings type message"));
            updateWidgetSettings(*settings);
        }
    } else if (*type == QLatin1String("transcription") || *type == QLatin1String("transcript")) {
        // transcriptionItem reads params again from the start, so an item already added above
        // comes back as a duplicate id and is dropped with a warning.
        if (const std::optional<TranscriptionItem> item = transcriptionItem(message)) {
            log().info(QStringLiteral("AIAssistantManager:: Processing transcription type message"));
            addTranscription(*item);
        }
    } else if (*type == QLatin1String("response.text.delta")) {
        log().info(QStringLiteral("AIAssistantManager:: Processing response.text.delta type message"));
        handleResponseTextDelta(*params);
    } else if (*type == QLatin1String("conversation.item.created")) {
        log().info(QStringLiteral("AIAssistantManager:: Processing conversation.item.created type message"));
        handleConversationItemCreated(*params);
    } else {
        log().info(QStringLiteral("AIAssistantManager:: Unknown ai_conversation type: ") + *type);
    }
}

void AIAssistantManager::handleTranscriptionEvents(const QJsonObject& conversation)
{
    // "events" are added before "messages". A key that is missing, or that the json helper does
    // not read as a list of objects, adds nothing.
    for (const char* key : {"events", "messages"}) {
        for (const QJsonObject& entry :
            json::objectsOrNone(conversation, QLatin1String(key)).value_or(QList<QJsonObject>())) {
            if (const std::optional<TranscriptionItem> item = parseTranscriptionItem(entry))
                addTranscription(*item);
        }
    }
}

// Streams assistant text. The first delta for an item_id creates a partial "assistant" item, and
// each later delta with that id is appended to it. Example: "Hel" then "lo" for item "a" leave one
// item whose content is "Hello". A delta without item_id always becomes a new item with a fresh
// id.
void AIAssistantManager::handleResponseTextDelta(const QJsonObject& params)
{
    const std::optional<QString> delta = json::stringOrNone(params, QStringLiteral("delta"));
    if (!delta) {
        log().warning(QStringLiteral("AIAssistantManager:: No delta found in response.text.delta message"));
        return;
    }
    const std::optional<QString> itemId = json::stringOrNone(params, QStringLiteral("item_id"));
    const std::optional<QString> responseId = json::stringOrNone(params, QStringLiteral("response_id"));
    const qint64 contentIndex = json::integerOrNone(params, QStringLiteral("content_index")).value_or(0);
    const qint64 outputIndex = json::integerOrNone(params, QStringLiteral("output_index")).value_or(0);
    log().info(QStringLiteral("AIAssistantManager:: Processing delta text: '") + *delta
        + QStringLiteral("' for item_id: ") + itemId.value_or(QStringLiteral("unknown")));

    // Only the first item with a matching id is extended; the loop returns as soon as it has
    // changed it.
    if (itemId) {
        for (TranscriptionItem& existing : m_transcriptions) {
            if (existing.id != *itemId)
                continue;
            // The item is rebuilt with the longer content and the current clock time; id, role,
            // partial flag, type and metadata are kept, and the last field is set to none.
            existing = TranscriptionItem {existing.id, existing.role, existing.content + *delta,
                existing.isPartial, m_clock->wallNow(), existing.itemType, existing.metadata, std::nullopt};
            log().info(
                QStringLiteral("AIAssistantManager:: Appended delta to existing transcription: ") + *itemId);
            // Only the delegate hears about an appended delta. Neither publisher sends, unlike in
            // addTranscription.
            tellTranscriptionsUpdated();
            return;
        }
    }
    addTranscription(TranscriptionItem {
        itemId.value_or(newItemId()),
        QStringLiteral("assistant"),
        *delta,
        true,
        m_clock->wallNow(),
        QStringLiteral("response_delta"),
        QJsonObject {
            {QStringLiteral("response_id"), textOrNull(responseId)},
            {QStringLiteral("content_index"), contentIndex},
            {QStringLiteral("output_index"), outputIndex},
        },
        std::nullopt,
    });
}

// Takes only user items whose status is "completed" or "in_progress". A missing status compares
// unequal to both, so such an item is skipped as well.
void AIAssistantManager::handleConversationItemCreated(const QJsonObject& params)
{
    const std::optional<QJsonObject> item = json::objectOrNone(params, QStringLiteral("item"));
    if (!item) {
        log().warning(
            QStringLiteral("AIAssistantManager:: No item found in conversation.item.created message"));
        return;
    }
    // A fresh id is made when the item has none, so a later update of that item cannot find it
    // again.
    const QString id = idOr(*item, QStringLiteral("id"));
    const QString role
        = json::stringOrNone(*item, QStringLiteral("role")).value_or(QStringLiteral("unknown"));
    const std::optional<QString> status = json::stringOrNone(*item, QStringLiteral("status"));
    if (role != QLatin1String("user")) {
        log().info(QStringLiteral("AIAssistantManager:: Skipping non-user item: role=") + role);
        return;
    }
    if (status != QLatin1String("completed") && status != QLatin1String("in_progress")) {
        log().info(QStringLiteral("AIAssistantManager:: Skipping item with status: ") + textOrNil(status));
        return;
    }

    QString text;
    QString contentType = QStringLiteral("text");
    QStringList imageUrls;
    // Content is either one string or a list of parts. Text parts are joined, and a part with
    // "transcript" replaces all text so far and sets contentType to that part's type; image parts
    // add their URL. Example: [text "a", input_audio transcript "hi", text "!"] gives "hi!" with
    // contentType "input_audio".
    if (const std::optional<QString> direct = json::stringOrNone(*item, QStringLiteral("content"))) {
        text = *direct;
        log().info(QStringLiteral("AIAssistantManager:: Found direct string content: '") + text + u'\'');
    } else if (const std::optional<QList<QJsonObject>> parts
        = json::objectsOrNone(*item, QStringLiteral("content"))) {
        for (const QJsonObject& part : *parts) {
            const std::optional<QString> type = json::stringOrNone(part, QStringLiteral("type"));
            const std::optional<QString> partText = json::stringOrNone(part, QStringLiteral("text"));
            const std::optional<QString> transcript = json::stringOrNone(part, QStringLiteral("transcript"));
            const std::optional<QJsonObject> image = json::objectOrNone(part, QStringLiteral("image_url"));
            const std::optional<QString> url
                = image ? json::stringOrNone(*image, QStringLiteral("url")) : std::nullopt;
            // A "text" part without a string "text" falls through to the next tests, so it is
            // still used if it has a transcript.
            if (type == QLatin1String("text") && partText) {
                text += *partText;
                log().info(QStringLiteral("AIAssistantManager:: Found text content: '") + *partText + u'\'');
            } else if (transcript) {
                text = *transcript;
                contentType = type.value_or(QStringLiteral("text"));
                log().info(
                    QStringLiteral("AIAssistantManager:: Found transcript content: '") + *transcript + u'\'');
            } else if (type == QLatin1String("image_url") && url) {
                imageUrls.append(*url);
                log().info(QStringLiteral("AIAssistantManager:: Found image attachment with URL"));
            }
        }
    }
    // With no text and no image there is nothing to show, so the item is dropped and the
    // transcript stays as it was.
    if (text.isEmpty() && imageUrls.isEmpty()) {
        log().warning(QStringLiteral("AIAssistantManager:: No valid content found in conversation item"));
        return;
    }
    log().info(QStringLiteral(
        "AIAssistantManager:: Processing user transcript: '%1' with %2 image(s) for item_id: %3")
                   .arg(text)
                   .arg(imageUrls.size())
                   .arg(id));

    QJsonObject metadata {
        {QStringLiteral("status"), textOrNull(status)}, {QStringLiteral("content_type"), contentType}};
    if (!imageUrls.isEmpty()) {
        metadata.insert(QStringLiteral("has_image"), true);
        metadata.insert(QStringLiteral("image_count"), imageUrls.size());
    }
    // "in_progress" gives a partial item. When there are images but no text, the item's content is
    // imageAttachedText and its type becomes "text_message_with_image".
    const TranscriptionItem created {
        id,
        QStringLiteral("user"),
        text.isEmpty() ? imageAttachedText : text,
        status != QLatin1String("completed"),
        m_clock->wallNow(),
        imageUrls.isEmpty() ? contentType : QStringLiteral("text_message_with_image"),
        metadata,
        imageUrls.isEmpty() ? std::nullopt : std::optional(imageUrls),
    };
    // An item with an id already seen is replaced in place, which turns an in_progress entry into
    // its completed version. As with deltas, only the delegate is told of the replacement.
    if (replaceTranscription(created)) {
        log().info(QStringLiteral("AIAssistantManager:: Updated existing user transcription: ") + id);
        tellTranscriptionsUpdated();
        return;
    }
    addTranscription(created);
}

// The transcript.

void AIAssistantManager::addTranscription(const TranscriptionItem& item)
{
    // Ids stay unique: a repeat keeps the first item and drops the new one. On an add, the
    // delegate is told first, then the whole list is published, then the single item.
    for (const TranscriptionItem& existing : std::as_const(m_transcriptions)) {
        if (existing.id == item.id) {
            log().warning(
                QStringLiteral("AIAssistantManager:: Transcription item already exists: ") + item.id);
            return;
        }
    }
    m_transcriptions.append(item);
    log().info(QStringLiteral("AIAssistantManager:: Added transcription item: ") + item.id);
    tellTranscriptionsUpdated();
    m_transcriptUpdatePublisher->send(m_transcriptions);
    m_transcriptItemPublisher->send(item);
}

// Replaces only the first item with that id and tells no one; the caller has to notify.
bool AIAssistantManager::replaceTranscription(const TranscriptionItem& item)
{
    for (TranscriptionItem& existing : m_transcriptions) {
        if (existing.id == item.id) {
            existing = item;
            return true;
        }
    }
    return false;
}

void AIAssistantManager::tellTranscriptionsUpdated()
{
    if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
        receiver->transcriptionsUpdated(m_transcriptions);
}

// The role is compared regardless of case, so "User" finds items stored as "user".
QList<TranscriptionItem> AIAssistantManager::transcriptions(const QString& role) const
{
    return matching(m_transcriptions,
        [&role](const TranscriptionItem& item) { return item.role.compare(role, Qt::CaseInsensitive) == 0; });
}

QList<TranscriptionItem> AIAssistantManager::userTranscriptions() const
{
    return transcriptions(QStringLiteral("user"));
}

QList<TranscriptionItem> AIAssistantManager::assistantTranscriptions() const
{
    return transcriptions(QStringLiteral("assistant"));
}

// Together with finalTranscriptions this splits the list by isPartial, so each item is in exactly
// one of the two.
QList<TranscriptionItem> AIAssistantManager::partialTranscriptions() const
{
    return matching(m_transcriptions, [](const TranscriptionItem& item) { return item.isPartial; });
}

QList<TranscriptionItem> AIAssistantManager::finalTranscriptions() const
{
    return matching(m_transcriptions, [](const TranscriptionItem& item) { return !item.isPartial; });
}

// Tells the delegate and the full-list publisher even when nothing was removed; the item publisher
// sends nothing here.
void AIAssistantManager::removeTranscriptions(const QString& role)
{
    m_transcriptions.removeIf(
        [&role](const TranscriptionItem& item) { return item.role.compare(role, Qt::CaseInsensitive) == 0; });
    tellTranscriptionsUpdated();
    m_transcriptUpdatePublisher->send(m_transcriptions);
}

// Looks first in params.transcript, then in params.conversation.transcript, then at params itself
// when the method mentions transcription or speech. A transcript object without usable content
// falls through to the next place.
std::optional<TranscriptionItem> AIAssistantManager::transcriptionItem(const QJsonObject& message) const
{
    const std::optional<QJsonObject> params = paramsOf(message);
    if (!params)
        return std::nullopt;
    if (const std::optional<QJsonObject> transcript
        = json::objectOrNone(*params, QStringLiteral("transcript"))) {
        if (std::optional<TranscriptionItem> item = parseTranscriptionItem(*transcript))
            return item;
    }
    if (const std::optional<QJsonObject> conversation
        = json::objectOrNone(*params, QStringLiteral("conversation"))) {
        if (const std::optional<QJsonObject> transcript
            = json::objectOrNone(*conversation, QStringLiteral("transcript"))) {
            if (std::optional<TranscriptionItem> item = parseTranscriptionItem(*transcript))
                return item;
        }
    }
    // Here params itself must be the item, so its own content or text field decides.
    if (methodContains(message, "transcription") || methodContains(message, "speech"))
        return parseTranscriptionItem(*params);
    return std::nullopt;
}

std::optional<TranscriptionItem> AIAssistantManager::parseTranscriptionItem(const QJsonObject& item) const
{
    // "content" is used only when it is a string; otherwise "text" is read. So {"content": [...],
    // "text": "hi"} gives "hi". Empty or absent text makes the whole item none.
    const std::optional<QString> content = item.value(QLatin1String("content")).isString()
        ? json::stringOrNone(item, QStringLiteral("content"))
        : json::stringOrNone(item, QStringLiteral("text"));
    if (!content || content->isEmpty())
        return std::nullopt;

    const std::optional<QString> role = json::stringOrNone(item, QStringLiteral("role"));
    std::optional<QString> itemType = json::stringOrNone(item, QStringLiteral("itemType"));
    if (!itemType)
        itemType = json::stringOrNone(item, QStringLiteral("type"));
    // "isPartial" wins over "isFinal", which is inverted; with neither key present the item is
    // final.
    bool isPartial = false;
    if (const std::optional<bool> partial = json::boolOrNone(item, QStringLiteral("isPartial")))
        isPartial = *partial;
    else if (const std::optional<bool> final = json::boolOrNone(item, QStringLiteral("isFinal")))
        isPartial = !*final;

    // A string timestamp is read as an internet date and a number as epoch seconds. A value that
    // fails to parse, or no value at all, leaves the clock's current time.
    QDateTime timestamp = m_clock->wallNow();
    if (const std::optional<QString> text = json::stringOrNone(item, QStringLiteral("timestamp")))
        timestamp = json::internetDateOrNone(*text).value_or(timestamp);
    else if (const std::optional<double> seconds = json::numberOrNone(item, QStringLiteral("timestamp")))
        timestamp = dateFromEpochSeconds(*seconds).value_or(timestamp);

    // The role comes from "role", then "speaker", then "unknown". Metadata is set only when
    // "metadata" is an object.
    return TranscriptionItem {
        idOr(item, QStringLiteral("id")),
        role ? *role
             : json::stringOrNone(item, QStringLiteral("speaker")).value_or(QStringLiteral("unknown")),
        *content,
        isPartial,
        timestamp,
        itemType,
        json::objectOrNone(item, QStringLiteral("metadata")),
        std::nullopt,
    };
}

// A fresh id is made on every call without the key, so parsing the same id-less object twice
// yields two different ids.
QString AIAssistantManager::idOr(const QJsonObject& object, const QString& key)
{
    return json::stringOrNone(object, key).value_or(newItemId());
}

// Widget settings.

void AIAssistantManager::updateWidgetSettings(const WidgetSettings& settings)
{
    // The new settings replace the old ones whole; nothing is merged from before.
    m_widgetSettings = settings;
    log().info(QStringLiteral("AIAssistantManager:: Updated widget settings"));
    if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
        receiver->widgetSettingsUpdated(settings);
}

// Clearing.

void AIAssistantManager::clearTranscriptions()
{
    // Only the delegate is told; subscribers of the publishers do not see the cleared list.
    log().info(QStringLiteral("AIAssistantManager:: Clearing transcriptions"));
    m_transcriptions.clear();
    tellTranscriptionsUpdated();
}

// The delegate gets the empty list before the subscriptions are dropped and both publishers are
// cancelled.
void AIAssistantManager::clearAll()
{
    log().info(QStringLiteral("AIAssistantManager:: Clearing all transcriptions and widget settings"));
    m_transcriptions.clear();
    m_widgetSettings.reset();
    tellTranscriptionsUpdated();
    m_transcriptUpdateCancellables.clear();
    m_transcriptItemCancellables.clear();
    m_transcriptUpdatePublisher->cancel();
    m_transcriptItemPublisher->cancel();
}

// Connection and targets are cleared first, with a delegate call only if the connection was up;
// the clearAll call then also drops transcripts, settings and subscriptions.
void AIAssistantManager::reset()
{
    log().info(QStringLiteral("AIAssistantManager:: Resetting state"));
    const bool wasConnected = m_isConnected;
    m_isConnected = false;
    m_currentTargetId.reset();
    m_currentTargetType.reset();
    m_currentTargetVersionId.reset();
    log().info(
        QStringLiteral("AIAssistantManager:: Connection state changed - connected: false, targetId: nil"));
    if (wasConnected) {
        if (const std::shared_ptr<AIAssistantManagerDelegate> receiver = delegate())
            receiver->connectionStateChanged(false, std::nullopt);
    }
    clearAll();
}

// Sending.

bool AIAssistantManager::sendMessage(
    const QString& message, const std::optional<QStringList>& base64Images, const QString& imageFormat)
{
    // Needs the connected flag and some non-blank text or at least one image. The local user item
    // is added before the socket is looked at, so a send that fails at the socket, the encoder or
    // the write still leaves the item in the transcript and returns false.
    if (!m_isConnected) {
        log().warning(
            QStringLiteral("AIAssistantManager:: Cannot send message - not connected to AI Assistant"));
        return false;
    }
    const qsizetype imageCount = base64Images ? base64Images->size() : 0;
    if (message.trimmed().isEmpty() && imageCount == 0) {
        log().warning(QStringLiteral("AIAssistantManager:: Cannot send empty message without images"));
        return false;
    }
    log().info(QStringLiteral("AIAssistantManager:: Sending ") + describeMessage(imageCount)
        + QStringLiteral(" to AI Assistant: '") + message + u'\'');
    const QString messageId = newItemId();
    log().info(QStringLiteral("AIAssistantManager:: Generated message ID: ") + messageId);

    // Bare base64 gets a data URL prefix: format "png" and "AAAA" give
    // "data:image/png;base64,AAAA". These URLs go only into the local item; the encoded message
    // gets the images and the format as they were passed in.
    QStringList imageUrls;
    for (const QString& image : base64Images.value_or(QStringList())) {
        imageUrls.append(image.startsWith(QLatin1String("data:image/"))
                ? image
                : QStringLiteral("data:image/") + imageFormat + QStringLiteral(";base64,") + image);
    }
    QJsonObject metadata {{QStringLiteral("message_type"), QStringLiteral("text_input")}};
    if (imageCount > 0) {
        metadata.insert(QStringLiteral("has_image"), true);
        metadata.insert(QStringLiteral("image_count"), imageCount);
        metadata.insert(QStringLiteral("image_format"), imageFormat);
    }
    addTranscription(TranscriptionItem {
        messageId,
        QStringLiteral("user"),
        message.isEmpty() ? imageAttachedText : message,
        false,
        m_clock->wallNow(),
        imageCount > 0 ? QStringLiteral("text_message_with_image") : QStringLiteral("text_message"),
        metadata,
        imageCount > 0 ? std::optional(imageUrls) : std::nullopt,
    });

    // The socket may be gone even while the connected flag is set; in that case nothing is sent.
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (!socket) {
        log().warning(QStringLiteral("AIAssistantManager:: Cannot send message - socket not available"));
        return false;
    }
    const std::optional<QString> encoded
        = AIConversationMessage(messageId, message, base64Images, imageFormat).encode();
    if (!encoded) {
        log().error(QStringLiteral("AIAssistantManager:: Failed to encode AI conversation message"));
        return false;
    }
    // A socket that is not open writes nothing: the message did not go.
    if (!socket->sendMessage(encoded)) {
        log().error(QStringLiteral("AIAssistantManager:: Failed to send AI conversation message with ID: ")
            + messageId);
        return false;
    }
    log().info(QStringLiteral("AIAssistantManager:: AI conversation message sent successfully with ID: ")
        + messageId);
    return true;
}

// Does not use the socket at all: it stores the item if its id is new. It returns true both when
// the item is added and when the id is already in the transcript.
bool AIAssistantManager::sendVoiceTranscription(const TranscriptionItem& item)
{
    if (!m_isConnected) {
        log().warning(QStringLiteral(
            "AIAssistantManager:: Cannot send voice transcription - not connected to AI Assistant"));
        return false;
    }
    log().info(QStringLiteral("AIAssistantManager:: Sending voice transcription to AI Assistant: '")
        + item.content + u'\'');
    for (const TranscriptionItem& existing : std::as_const(m_transcriptions)) {
        if (existing.id == item.id)
            return true;
    }
    addTranscription(item);
    return true;
}

// Subscriptions.

std::shared_ptr<TranscriptCancellable> AIAssistantManager::subscribeToTranscriptUpdates(
    TranscriptHandler handler)
{
    // The cancellable is also kept here so that clearAll can drop every subscription; the caller
    // gets the same shared handle.
    std::shared_ptr<TranscriptCancellable> cancellable
        = m_transcriptUpdatePublisher->subscribe(std::move(handler));
    m_transcriptUpdateCancellables.append(cancellable);
    return cancellable;
}

std::shared_ptr<TranscriptCancellable> AIAssistantManager::subscribeToTranscriptItems(ItemHandler handler)
{
    std::shared_ptr<TranscriptCancellable> cancellable
        = m_transcriptItemPublisher->subscribe(std::move(handler));
    m_transcriptItemCancellables.append(cancellable);
    return cancellable;
}

// Messages of the gateway.

bool AIAssistantManager::isAIAssistantMessage(const QJsonObject& message)
{
    // True when the method contains either word, or when params has any of three keys or a
    // target_type of "ai_assistant". The keys are only tested for presence, whatever their values
    // are.
    if (methodContains(message, "ai_conversation") || methodContains(message, "assistant"))
        return true;
    const std::optional<QJsonObject> params = paramsOf(message);
    if (!params)
        return false;
    return params->contains(QLatin1String("ai_conversation"))
        || params->contains(QLatin1String("assistant_message"))
        || params->contains(QLatin1String("conversation_id"))
        || json::stringOrNone(*params, QStringLiteral("target_type")) == QLatin1String("ai_assistant");
}

std::optional<WidgetSettings> AIAssistantManager::widgetSettings(const QJsonObject& message)
{
    const std::optional<QJsonObject> params = paramsOf(message);
    if (!params)
        return std::nullopt;
    // Looks first at "widget_settings", then "ui_config", then the "widget" object inside
    // "assistant_config"; the first object found is used.
    std::optional<QJsonObject> dictionary = json::objectOrNone(*params, QStringLiteral("widget_settings"));
    if (!dictionary)
        dictionary = json::objectOrNone(*params, QStringLiteral("ui_config"));
    if (!dictionary) {
        if (const std::optional<QJsonObject> config
            = json::objectOrNone(*params, QStringLiteral("assistant_config")))
            dictionary = json::objectOrNone(*config, QStringLiteral("widget"));
    }
    return dictionary ? std::optional(WidgetSettings::fromDictionary(*dictionary)) : std::nullopt;
}

std::optional<QString> AIAssistantManager::ringingAckCallId(const QJsonObject& message)
{
    // The method must match exactly, and "callID" is case-sensitive, so "callId" gives none.
    if (json::stringOrNone(message, QStringLiteral("method")) != QLatin1String("zuzida_rtc.ringing"))
        return std::nullopt;
    const std::optional<QJsonObject> params = paramsOf(message);
    return params ? json::stringOrNone(*params, QStringLiteral("callID")) : std::nullopt;
}

} // namespace halyard
