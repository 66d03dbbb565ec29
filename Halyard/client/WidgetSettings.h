#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace halyard {

// How the assistant's audio visualiser looks.
struct AudioVisualizerConfig {
    QString color;
    QString preset;

    friend bool operator==(const AudioVisualizerConfig&, const AudioVisualizerConfig&) = default;
};

// The AI assistant's widget settings, as the gateway sends them.
struct WidgetSettings {
    std::optional<QString> theme;
    std::optional<QString> language;
    bool autoStart = false;
    bool showTranscript = true;
    std::optional<QJsonObject> customStyles;
    QString agentThinkingText;
    std::optional<AudioVisualizerConfig> audioVisualizerConfig;
    QString defaultState;
    std::optional<QString> giveFeedbackUrl;
    std::optional<QString> logoIconUrl;
    QString position;
    std::optional<QString> reportIssueUrl;
    QString speakToInterruptText;
    QString startCallText;
    std::optional<QString> viewHistoryUrl;

    // The settings a dictionary of the gateway holds: each field from its snake-case key (some also
    // from a second spelling), counted only when of the field's type; a field found nowhere takes its
    // default (theme "dark", transcript shown, not started automatically, state "collapsed", position
    // "fixed", empty texts, the rest absent; a visualiser colour "verdant" and preset "roundBars").
    static WidgetSettings fromDictionary(const QJsonObject& dictionary);

    friend bool operator==(const WidgetSettings&, const WidgetSettings&) = default;
};

} // namespace halyard
