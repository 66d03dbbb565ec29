#include "LogCapture.h"

#include <Halyard/config/DeploymentSettings.h>
#include <Halyard/config/InternalConfig.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using halyard::DeploymentSettings;
using halyard::InternalConfig;

namespace {
// A user's settings file: a gateway of its own and a TURN credential.
const QByteArray kUserFile = "[signaling]\nproduction=wss://gw.user.test\n[turn]\ncredential=usersecret\n";

// Collects the Qt warnings printed (to standard error) while it lives.
class WarningCapture {
public:
    explicit WarningCapture(QStringList& warnings)
    {
        s_warnings = &warnings;
        m_previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                  if (type == QtWarningMsg)
                      s_warnings->append(text);
              });
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(m_previous);
        s_warnings = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

private:
    static inline QStringList* s_warnings = nullptr;
    QtMessageHandler m_previous = nullptr;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}
} // namespace

TEST(DeploymentSettings, DefaultsKeepTheTurnUserAndNoCredential)
{
    const DeploymentSettings settings = DeploymentSettings::loadFrom({});
    EXPECT_EQ(settings, DeploymentSettings::defaults());
    EXPECT_EQ(settings.turnUsername, "plonkadi");
    EXPECT_TRUE(settings.turnCredential.isEmpty());
    EXPECT_EQ(settings.productionSignalingServer.scheme(), "wss");
}

TEST(DeploymentSettings, FileValuesOverrideTheDefaultsAndALaterFileWins)
{
    QTemporaryDir dir;
    const QString system = writeFile(dir, "system.conf",
        "[signaling]\nproduction=wss://gw.corp.test\ndevelopment=ws://127.0.0.1:8481\n"
        "[turn]\nproduction=turn.corp.test\ncredential=abcdefghijkl\n");
    const QString user
        = writeFile(dir, "user.conf", "[turn]\nproduction=turn.user.test\n[stun]\npublic=[::1]\n");
    const DeploymentSettings settings = DeploymentSettings::loadFrom({system, user});
    EXPECT_EQ(settings.productionSignalingServer, QUrl("wss://gw.corp.test"));
    EXPECT_EQ(settings.developmentSignalingServer, QUrl("ws://127.0.0.1:8481"));
    EXPECT_EQ(settings.productionTurnHost, "turn.user.test");
    EXPECT_EQ(settings.publicStunHost, "[::1]");
    EXPECT_EQ(settings.turnCredential, "abcdefghijkl");
    EXPECT_EQ(settings.turnUsername, "plonkadi");
}

TEST(DeploymentSettings, InvalidValuesAreLoggedWithoutTheValueAndTheDefaultKept)
{
    LogCapture capture;
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bad.conf",
        "[signaling]\nproduction=ws://gw.corp.test\ndevelopment=not a url at all secretvalue\n"
        "[stun]\nproduction=host:99\ndevelopment=stun.ok.test\n[turn]\ndevelopment=http://x/y\n"
        "[other]\n");
    const QString second = writeFile(dir, "second.conf",
        "[signaling]\nproduction=wss://gw.corp.test/path\n[stun]\npublic=user@stun.test\n");
    const DeploymentSettings settings = DeploymentSettings::loadFrom({path, second});
    const DeploymentSettings defaults = DeploymentSettings::defaults();
    // Cleartext signalling is accepted only for loopback hosts.
    EXPECT_EQ(settings.productionSignalingServer, defaults.productionSignalingServer);
    EXPECT_EQ(settings.developmentSignalingServer, defaults.developmentSignalingServer);
    EXPECT_EQ(settings.productionStunHost, defaults.productionStunHost);
    EXPECT_EQ(settings.developmentStunHost, "stun.ok.test");
    EXPECT_EQ(settings.developmentTurnHost, defaults.developmentTurnHost);
    EXPECT_EQ(settings.publicStunHost, defaults.publicStunHost);
    EXPECT_TRUE(capture.sink->contains("DeploymentSettings:: invalid value for [signaling/production]"));
    EXPECT_TRUE(capture.sink->contains("DeploymentSettings:: invalid value for [turn/development]"));
    EXPECT_FALSE(capture.sink->contains("secretvalue"));
}

TEST(DeploymentSettings, AFileOthersCouldHaveChangedIsRefusedAndSaysSo)
{
    const auto writableByOthers = [](const QString& path) {
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOther);
    };
    const struct Case {
        const char* name;
        // Makes the user's file, in `dir`, as the case wants it; returns its path.
        std::function<QString(const QTemporaryDir& dir)> make;
        bool trusted;
    } cases[] = {
        {"private file",
            [](const QTemporaryDir& dir) { return writeFile(dir, "Corvane/deployment.conf", kUserFile); },
            true},
        {"file writable by its group only",
            [](const QTemporaryDir& dir) {
                const QString path = writeFile(dir, "Corvane/deployment.conf", kUserFile);
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteGroup);
                return path;
            },
            true},
        {"file writable by others",
            [writableByOthers](const QTemporaryDir& dir) {
                const QString path = writeFile(dir, "Corvane/deployment.conf", kUserFile);
                writableByOthers(path);
                return path;
            },
            false},
        {"folder writable by others",
            [writableByOthers](const QTemporaryDir& dir) {
                writableByOthers(dir.filePath("Corvane"));
                return writeFile(dir, "Corvane/deployment.conf", kUserFile);
            },
            false},
        {"link to a file in a folder writable by others",
            [writableByOthers](const QTemporaryDir& dir) {
                QDir(dir.path()).mkpath("shared");
                writableByOthers(dir.filePath("shared"));
                const QString target = writeFile(dir, "shared/deployment.conf", kUserFile);
                const QString path = dir.filePath("Corvane/deployment.conf");
                EXPECT_TRUE(QFile::link(target, path));
                return path;
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        QStringList warnings;
        const WarningCapture stderrWarnings(warnings);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("Corvane");
        const QString system = writeFile(dir, "system.conf", "[turn]\nproduction=turn.system.test\n");
        const QString user = c.make(dir);

        const DeploymentSettings settings = DeploymentSettings::loadFrom({system, user});
        // The other files still count; nothing of the refused one does.
        EXPECT_EQ(settings.productionTurnHost, "turn.system.test");
        EXPECT_EQ(settings.productionSignalingServer,
            c.trusted ? QUrl("wss://gw.user.test")
                      : DeploymentSettings::defaults().productionSignalingServer);
        EXPECT_EQ(settings.turnCredential, c.trusted ? "usersecret" : "");

        const QString refusal = "DeploymentSettings:: ignoring " + user
            + ": it or its folder is writable by other users; its settings are not used";
        EXPECT_EQ(capture.sink->contains(refusal), !c.trusted);
        EXPECT_EQ(warnings.contains(refusal), !c.trusted) << warnings.join("\n").toStdString();
        EXPECT_FALSE(capture.sink->contains("usersecret"));
        EXPECT_FALSE(warnings.join('\n').contains("usersecret"));
    }
}

TEST(DeploymentSettings, TheReachabilityProbeIsHttpsOrLoopbackHttp)
{
    LogCapture capture;
    EXPECT_EQ(DeploymentSettings::defaults().reachabilityProbe.scheme(), "https");
    struct Case {
        QString value;
        bool accepted;
    };
    const Case cases[] = {
        {"https://probe.corp.test/", true},
        {"https://probe.corp.test:8443/generate_204", true},
        {"http://127.0.0.1:8480/", true},
        {"http://[::1]:8480/", true},
        {"http://localhost/", true},
        {"http://probe.corp.test/", false},
        {"https://user:secretvalue@probe.corp.test/", false},
        {"ftp://127.0.0.1/", false},
        {"/just/a/path", false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const QString path = writeFile(dir, "probe.conf", "[network]\nprobe=" + c.value.toUtf8() + "\n");
        const DeploymentSettings settings = DeploymentSettings::loadFrom({path});
        EXPECT_EQ(settings.reachabilityProbe,
            c.accepted ? QUrl(c.value) : DeploymentSettings::defaults().reachabilityProbe);
    }
    EXPECT_TRUE(capture.sink->contains("DeploymentSettings:: invalid value for [network/probe]"));
    EXPECT_FALSE(capture.sink->contains("secretvalue"));
}

TEST(DeploymentSettings, ReadsTheFileFromTheXdgConfigurationDirectories)
{
    QTemporaryDir home;
    QTemporaryDir system;
    QDir(system.path()).mkpath("Corvane");
    QDir(home.path()).mkpath("Corvane");
    writeFile(system, "Corvane/deployment.conf", "[turn]\nusername=sysuser\ncredential=syscred\n");
    writeFile(home, "Corvane/deployment.conf", "[turn]\ncredential=usercred\n");
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_DIRS", system.path().toUtf8());
    const DeploymentSettings settings = DeploymentSettings::load();
    qputenv("XDG_CONFIG_HOME", oldHome);
    qputenv("XDG_CONFIG_DIRS", oldDirs);
    EXPECT_EQ(settings.turnUsername, "sysuser");
    EXPECT_EQ(settings.turnCredential, "usercred");
}

TEST(InternalConfig, IceListsHaveStunPublicStunAndThreeTurnEntries)
{
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.productionStunHost = "stun.p.test";
    settings.developmentStunHost = "stun.d.test";
    settings.publicStunHost = "stun.pub.test";
    settings.productionTurnHost = "turn.p.test";
    settings.developmentTurnHost = "turn.d.test";
    settings.turnCredential = "twelveletter";
    const InternalConfig config = InternalConfig::fromSettings(settings);
    using halyard::IceServer;
    const QList<IceServer> production {
        {{"stun:stun.p.test:3478"}, std::nullopt, std::nullopt},
        {{"stun:stun.pub.test:19302"}, std::nullopt, std::nullopt},
        {{"turn:turn.p.test:3478?transport=udp"}, "plonkadi", "twelveletter"},
        {{"turn:turn.p.test:3478?transport=tcp"}, "plonkadi", "twelveletter"},
        {{"turns:turn.p.test:443"}, "plonkadi", "twelveletter"},
    };
    EXPECT_EQ(config.prodWebRTCIceServers, production);
    ASSERT_EQ(config.devWebRTCIceServers.size(), 5);
    EXPECT_EQ(config.devWebRTCIceServers[0].urls, QStringList {"stun:stun.d.test:3478"});
    EXPECT_EQ(config.devWebRTCIceServers[1], production[1]);
    EXPECT_EQ(config.devWebRTCIceServers[4].urls, QStringList {"turns:turn.d.test:443"});
}
