// The update plug-in's configuration: what it accepts, and that a file others could have changed is
// never trusted.
#include "updater/UpdaterConfiguration.h"
#include "LoopbackCertificate.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using updater::UpdaterConfiguration;

namespace {

// Base64 of 32 bytes of 'k'. Read configurations must decode it back to exactly those bytes, while
// 31 and 33 bytes are refused below.
const QByteArray kKey = QByteArray(32, 'k').toBase64();

// A folder holding a configuration file and a CA file "ca.pem".
class ConfigurationFolder {
public:
    // Each instance owns a fresh temporary folder, removed with it. The folder holds a PEM
    // certificate in ca.pem before any configuration is written. EXPECT is used because gtest's
    // ASSERT macros need a function returning void, which a constructor is not.
    ConfigurationFolder()
    {
        EXPECT_TRUE(m_folder.isValid());
        QFile ca(caPath());
        EXPECT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(LoopbackCertificate::make().certificate.toPem());
    }

    QString path() const { return m_folder.path(); }
    QString configurationPath() const { return QDir(path()).filePath(UpdaterConfiguration::fileName()); }
    QString caPath() const { return QDir(path()).filePath("ca.pem"); }

    // Truncate makes a second write replace the file rather than leave the tail of a longer
    // earlier text. An ASSERT failure here returns only from this helper.
    void write(const QByteArray& text) const
    {
        QFile file(configurationPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private:
    QTemporaryDir m_folder;
};

// Builds an INI text with url and public_key in a [feed] group. A ca_file line is added only when
// a CA file is given, so by default no CA is configured.
QByteArray configuration(const QByteArray& url, const QByteArray& key = kKey, const QByteArray& caFile = {})
{
    QByteArray text = "[feed]\nurl=" + url + "\npublic_key=" + key + "\n";
    if (!caFile.isEmpty())
        text += "ca_file=" + caFile + "\n";
    return text;
}

// The configuration a package installs, with its feed and key filled in.
QByteArray installedConfiguration(const QByteArray& url, const QByteArray& key)
{
    // The template path comes from a build macro. Its two placeholders are filled as a package
    // would fill them, and left empty the result must be rejected.
    QFile file(UPDATER_CONFIGURATION_TEMPLATE);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll()
        .replace("@CORVANE_UPDATE_FEED_URL@", url)
        .replace("@CORVANE_UPDATE_FEED_PUBLIC_KEY@", key);
}

TEST(UpdaterConfiguration, AcceptsASecureFeedAndTheKeyItIsSignedWith)
{
    const struct {
        const char* name;
        QByteArray text;
        bool valid;
        qsizetype caCertificates;
    } cases[] = {
        {"https feed", configuration("https://updates.corvane.example/feed.json"), true, 0},
        {"installed configuration", installedConfiguration("https://updates.corvane.example/feed.json", kKey),
            true, 0},
        {"installed configuration left empty", installedConfiguration({}, {}), false, 0},
        {"http to 127.0.0.1", configuration("http://127.0.0.1:8482/feed.json"), true, 0},
        {"http to localhost", configuration("http://localhost/feed.json"), true, 0},
        {"http to ::1", configuration("http://[::1]:8482/feed.json"), true, 0},
        {"key with blanks around", configuration("https://u.example/f", " " + kKey + " "), true, 0},
        {"CA file for a loopback feed", configuration("https://127.0.0.1:8482/f", kKey, "ca.pem"), true, 1},
        {"CA file for another host is not honoured", configuration("https://u.example/f", kKey, "ca.pem"),
            true, 0},
        {"missing CA file for a loopback feed", configuration("https://127.0.0.1/f", kKey, "absent.pem"),
            false, 0},
        {"CA file that holds no certificate",
            configuration("https://127.0.0.1/f", kKey, "CorvaneUpdater.conf"), false, 0},
        {"http to another host", configuration("http://updates.corvane.example/feed.json"), false, 0},
        {"http to a private address", configuration("http://10.0.0.5/feed.json"), false, 0},
        {"ftp", configuration("ftp://127.0.0.1/feed.json"), false, 0},
        {"no host", configuration("https:///feed.json"), false, 0},
        {"no url", "[feed]\npublic_key=" + kKey + "\n", false, 0},
        {"no key", "[feed]\nurl=https://u.example/f\n", false, 0},
        {"key not base64", configuration("https://u.example/f", "not*base64"), false, 0},
        {"key of 31 bytes", configuration("https://u.example/f", QByteArray(31, 'k').toBase64()), false, 0},
        {"key of 33 bytes", configuration("https://u.example/f", QByteArray(33, 'k').toBase64()), false, 0},
        {"entries outside the feed group", "url=https://u.example/f\npublic_key=" + kKey + "\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's files and permissions from reaching the next.
        ConfigurationFolder folder;
        folder.write(c.text);
        const std::optional<UpdaterConfiguration> read
            = UpdaterConfiguration::read(folder.configurationPath());
        ASSERT_EQ(read.has_value(), c.valid);
        if (read) {
            // Every accepted case uses kKey, so the decoded key is always the 32 'k' bytes.
            EXPECT_EQ(read->publicKey, QByteArray(32, 'k'));
            EXPECT_EQ(read->loopbackCaCertificates.size(), c.caCertificates);
        }
    }
}

TEST(UpdaterConfiguration, IsNotTrustedWhenOthersCouldHaveWrittenIt)
{
    // Adds group and other write bits to the path's existing permissions, making it writable by
    // users besides its owner.
    const auto writableByAll = [](const QString& path) {
        QFile::setPermissions(
            path, QFile::permissions(path) | QFileDevice::WriteOther | QFileDevice::WriteGroup);
    };
    // Every case starts from one valid configuration, and prepare changes one thing. Group or
    // other write access on the file, its folder or the CA file, or a removed file, each makes
    // read() return nullopt.
    const struct {
        const char* name;
        std::function<void(const ConfigurationFolder&)> prepare;
        bool valid;
    } cases[] = {
        {"private file", [](const ConfigurationFolder&) {}, true},
        {"file writable by others",
            [writableByAll](const ConfigurationFolder& folder) { writableByAll(folder.configurationPath()); },
            false},
        {"folder writable by others",
            [writableByAll](const ConfigurationFolder& folder) { writableByAll(folder.path()); }, false},
        {"CA file writable by others",
            [writableByAll](const ConfigurationFolder& folder) { writableByAll(folder.caPath()); }, false},
        {"no file", [](const ConfigurationFolder& folder) { QFile::remove(folder.configurationPath()); },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationFolder folder;
        // A loopback https feed is used so the CA file is read at all, letting the CA-file case
        // test its permissions.
        folder.write(configuration("https://127.0.0.1:8482/feed.json", kKey, "ca.pem"));
        c.prepare(folder);
        EXPECT_EQ(UpdaterConfiguration::read(folder.configurationPath()).has_value(), c.valid);
    }
}

} // namespace
