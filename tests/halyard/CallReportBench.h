#pragma once

#include "LoggedMessages.h"
#include "ManualTimerFactory.h"

#include <Halyard/diagnostics/CallReportUploader.h>

#include "CallReportInbox.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Where call reports go in tests: the simulator's report endpoint on 127.0.0.1, an uploader whose
// pending folder is a temporary one, a virtual clock for its waits, and the log.
class CallReportBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pbx.listen());
        ASSERT_TRUE(folder.isValid());
        uploader = makeUploader();
    }

    std::shared_ptr<halyard::CallReportUploader> makeUploader(int maxFailedReplays = 5, int maxFiles = 200)
    {
        halyard::CallReportUploader::Settings settings;
        settings.folder = folderPath();
        settings.fallbackHost = "prod.example.net";
        settings.limits.maxFiles = maxFiles;
        settings.maxFailedReplays = maxFailedReplays;
        settings.timers = clock;
        settings.clock = clock;
        return std::make_shared<halyard::CallReportUploader>(settings);
    }

    QString folderPath() const { return folder.path() + "/data/ZuzidaCallReports"; }
    // Every file in the pending folder, hidden ones too, by name.
    QStringList files() const { return QDir(folderPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // A signalling server URL whose report endpoint is the inbox.
    QString signalingUrl() const { return inbox.signalingUrl().toString(); }

    // Waits until the uploader's replay has ended.
    bool settle() const
    {
        return QTest::qWaitFor([this] { return !uploader->isReplaying(); }, 5000);
    }

    QStringList messages() const { return loggedMessages(*logs.sink); }
    QStringList messagesContaining(const QString& text) const { return messages().filter(text); }

    LogCapture logs;
    VoiceTokenBook voiceTokens;
    PbxServer pbx {voiceTokens};
    CallReportInbox inbox {pbx};
    QTemporaryDir folder;
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::CallReportUploader> uploader;
};
