/*
 * Builds widget settings from a gateway JSON object. Three helpers each walk a list of alternative
 * key spellings and return the first value of the wanted JSON type, and fromDictionary fills every
 * field from them, applying a default where nothing matched.
 */
#include <Halyard/client/WidgetSettings.h>

#include <Halyard/signalling/JsonDecodingError.h>

namespace halyard {

namespace {

// The first of `keys` whose value is text.
std::optional<QString> firstText(const QJsonObject& dictionary, std::initializer_list<const char*> keys)
{
    // Keys are tried in the given order, and a key that is present but holds a non-text value is
    // skipped, so {"language": 5, "lang": "fr"} yields "fr".
    for (const char* key : keys) {
        if (std::optional<QString> value = json::stringOrNone(dictionary, QLatin1String(key)))
            return value;
    }
    return std::nullopt;
}

std::optional<bool> firstBool(const QJsonObject& dictionary, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const std::optional<bool> value = json::boolOrNone(dictionary, QLatin1String(key)))
            return value;
    }
    return std::nullopt;
}

std::optional<QJsonObject> firstObject(const QJsonObject& dictionary, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (std::optional<QJsonObject> value = json::objectOrNone(dictionary, QLatin1String(key)))
            return value;
    }
    return std::nullopt;
}

} // namespace

WidgetSettings WidgetSettings::fromDictionary(const QJsonObject& dictionary)
{
    std::optional<AudioVisualizerConfig> visualizer;
    // The visualiser exists only when its key holds an object; inside it, a missing colour or
    // preset falls back on its own default.
    if (const std::optional<QJsonObject> config = firstObject(dictionary, {"audio_visualizer_config"})) {
        visualizer = AudioVisualizerConfig {
            firstText(*config, {"color"}).value_or(QStringLiteral("verdant")),
            firstText(*config, {"preset"}).value_or(QStringLiteral("roundBars")),
        };
    }
    // Positional aggregate initialisation: the values must stay in the header's field order, or
    // reordering fields there silently moves values between members of the same type. Theme is
    // always set here, even though its field is optional.
    return WidgetSettings {
        firstText(dictionary, {"theme"}).value_or(QStringLiteral("dark")),
        firstText(dictionary, {"language", "lang"}),
        firstBool(dictionary, {"auto_start", "autoStart"}).value_or(false),
        firstBool(dictionary, {"show_transcript", "showTranscript"}).value_or(true),
        firstObject(dictionary, {"custom_styles", "styles"}),
        firstText(dictionary, {"agent_thinking_text"}).value_or(QString()),
        visualizer,
        firstText(dictionary, {"default_state"}).value_or(QStringLiteral("collapsed")),
        firstText(dictionary, {"give_feedback_url"}),
        firstText(dictionary, {"logo_icon_url"}),
        firstText(dictionary, {"position"}).value_or(QStringLiteral("fixed")),
        firstText(dictionary, {"report_issue_url"}),
        firstText(dictionary, {"speak_to_interrupt_text"}).value_or(QString()),
        firstText(dictionary, {"start_call_text"}).value_or(QString()),
        firstText(dictionary, {"view_history_url"}),
    };
}

} // namespace halyard
