// The updater against the simulator's signed feed over HTTPS on 127.0.0.1: what a check finds, what
// the user is told, and when checks run at all.
#include "updater/UpdateController.h"
#include "FeedSigningKey.h"
#include "LoopbackCertificate.h"
#include "UpdateFeedServer.h"
#include "support/Compressed.h"
#include "support/QtPrinters.h"
#include "support/StreamingServer.h"
#include "updater/FeedCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using updater::UpdateCheckOutcome;
using updater::UpdateController;
using updater::UpdaterConfiguration;
using updater::Version;
using Signing = UpdateFeedServer::Signing;
using Kind = UpdateCheckOutcome::Kind;

namespace {

// The main text of the dialog for each kind of outcome, compared with QMessageBox::text(); the
// reason or versions go in the informative text, which each case sets on its own.
const QString kNewVersionText = "A new version of Corvane is available.";
const QString kUpToDateText = "Corvane is up to date.";
const QString kCouldNotCheckText = "Corvane could not check for updates.";

// How the updater is told to trust the feed's server.
enum class Trust {
    // The configuration the simulator writes: its certificate as the loopback CA file.
    simulatorCa,
    // No CA file: only the system's certificate authorities.
    systemOnly,
    // A CA file with some other certificate.
    otherCa,
    // The feed at a plain-http address of a host that is not loopback.
    plainHttpElsewhere,
    // The feed at a loopback port nothing listens on.
    closedPort,
};

// An unused loopback port.
quint16 closedPort()
{
    // Port 0 lets the system pick a free loopback port; the server closes when it goes out of
    // scope at return, so the port it held has no listener when a configuration names it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Each test gets a feed server on a loopback port and a temporary folder that the configuration is
// written into; controllers are built per check or per case, so each one reads the configuration
// written just before it.
class UpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0: the feed server takes any free port, and the URLs in the written configurations
        // come from it.
        ASSERT_TRUE(feed.listen(0));
        ASSERT_TRUE(folder.isValid());
    }

    // Writes the configuration into the plug-in's folder and returns its path.
    QString configuration(Trust trust) const
    {
        // The path the updater reads, which is also where the simulator writes its own
        // configuration, as EachCheckReadsTheConfigurationAfresh checks.
        const QString path = QDir(folder.path()).filePath(UpdaterConfiguration::fileName());
        // Starts and ends with a newline so it can follow the url line and come before a ca_file
        // line in the hand-written files.
        const QByteArray key = "\npublic_key=" + feed.publicKey().toBase64() + "\n";
        switch (trust) {
        case Trust::simulatorCa:
            EXPECT_TRUE(feed.writePluginConfiguration(folder.path()));
            break;
        // Same feed and key as the simulator's, but no ca_file, so the feed server's certificate
        // has to pass the system's authorities alone and the TLS handshake fails before any feed
        // request.
        case Trust::systemOnly:
            write(path, "[feed]\nurl=" + feed.feedUrl().toEncoded() + key);
            break;
        case Trust::otherCa:
            // A freshly made certificate that is not the feed server's, so the CA file trusts the
            // wrong one.
            write(QDir(folder.path()).filePath("other.pem"), LoopbackCertificate::make().certificate.toPem());
            write(path, "[feed]\nurl=" + feed.feedUrl().toEncoded() + key + "ca_file=other.pem\n");
            break;
        case Trust::plainHttpElsewhere:
            // Never contacted: the fetched flag for this case is false and the detail says checks
            // are not set up.
            write(path, "[feed]\nurl=http://updates.corvane.example/feed.json" + key);
            break;
        case Trust::closedPort:
            write(path,
                "[feed]\nurl=https://127.0.0.1:" + QByteArray::number(closedPort()) + "/feed.json" + key);
            break;
        }
        return path;
    }

    std::unique_ptr<UpdateController> controller(Trust trust = Trust::simulatorCa,
        UpdateController::Schedule schedule = UpdateController::kDailySchedule)
    {
        // The callback copies the shared list pointer, so every page the controller asks to open
        // lands in `opened` for the test to inspect.
        return std::make_unique<UpdateController>(
            configuration(trust), current, [opened = opened](const QUrl& page) { opened->append(page); },
            schedule);
    }

    // The outcome of the next check the spied controller finishes.
    static UpdateCheckOutcome nextOutcome(QSignalSpy& finished)
    {
        // Waits only when no outcome is queued yet, so after two checks the second call returns
        // the second queued outcome without waiting.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(10'000));
        }
        EXPECT_FALSE(finished.isEmpty());
        // With no signal even after ten seconds, the EXPECT above has already recorded the
        // failure, and returning a notConfigured failure keeps takeFirst off an empty spy.
        if (finished.isEmpty())
            return UpdateCheckOutcome::failedWith(UpdateCheckOutcome::Failure::notConfigured, {});
        return finished.takeFirst().at(0).value<UpdateCheckOutcome>();
    }

    // A controller whose feed is the one at `feedPath` of `server`, which serves it with `identity`,
    // signed with `key`.
    std::unique_ptr<UpdateController> controllerOf(const support::StreamingServer& server,
        const QString& feedPath, const LoopbackCertificate& identity, const FeedSigningKey& key) const
    {
        // Same file the other configurations use, so a test that calls this replaces whatever the
        // fixture wrote there.
        const QString path = QDir(folder.path()).filePath(UpdaterConfiguration::fileName());
        // The CA file holds the exact certificate the StreamingServer presents, which makes its
        // TLS acceptable to the updater.
        write(QDir(folder.path()).filePath("feed-ca.pem"), identity.certificate.toPem());
        write(path,
            "[feed]\nurl=" + server.url(feedPath).toEncoded() + "\npublic_key=" + key.publicKey().toBase64()
                + "\nca_file=feed-ca.pem\n");
        return std::make_unique<UpdateController>(path, current, [](const QUrl&) {});
    }

    // How a server serves over TLS with `identity`.
    static QSslConfiguration serving(const LoopbackCertificate& identity)
    {
        // Starts from the process's default TLS settings and only adds the identity's certificate
        // and private key for the server side.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.privateKey);
        return tls;
    }

    // ASSERT_TRUE in this void helper ends only the helper when the file cannot be opened; the
    // calling test goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    UpdateFeedServer feed;
    QTemporaryDir folder;
    // The installed version each check compares against: 2.4 is newer, while 2.3, 2.3.0 and 2.2.9
    // count as up to date in the cases below.
    Version current = Version::parse("2.3").value();
    // Shared so the callbacks handed to controllers can append to it while the test reads it.
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
};

// A valid announcement of version 2.4 padded with notes to exactly `size` bytes.
QByteArray paddedFeed(const QUrl& page, qsizetype size)
{
    // The notes are plain 'x' bytes, which need no escaping in JSON, so the byte count stays
    // exact; `size` must be at least head plus tail.
    const QByteArray head = R"({"version":"2.4","download_page":")" + page.toEncoded() + R"(","notes":")";
    const QByteArray tail = "\"}";
    // Fill is size minus head minus tail, e.g. a 90-byte head, a 2-byte tail and size 4096 give
    // 4004 'x' bytes.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(UpdateControllerTest, UserCheckTellsWhatTheTrustedFeedSays)
{
    const QUrl page = feed.downloadPage();
    const QString newer = "Corvane 2.4 is available; you have 2.3.";
    const QString upToDate = "You have version 2.3; no newer version is available.";
    const QString unverified = "The update information could not be verified.";
    const QString untrusted = "The update server's certificate is not trusted.";
    // Cases with a body have the server send those exact bytes and leave the version empty;
    // `fetched` is false where TLS, configuration or the closed port stop the check before any
    // feed request.
    const struct {
        const char* name;
        QString version;
        Signing signing;
        QByteArray body;
        Trust trust;
        Kind kind;
        QString text;
        QString detail;
        // Whether the simulator's feed route is reached.
        bool fetched;
    } cases[] = {
        {"newer version, signed", "2.4", Signing::good, {}, Trust::simulatorCa, Kind::updateAvailable,
            kNewVersionText, newer, true},
        {"same version", "2.3.0", Signing::good, {}, Trust::simulatorCa, Kind::upToDate, kUpToDateText,
            upToDate, true},
        {"older version", "2.2.9", Signing::good, {}, Trust::simulatorCa, Kind::upToDate, kUpToDateText,
            upToDate, true},
        {"feed of exactly 64 KiB", {}, Signing::good, paddedFeed(page, updater::kFeedSizeLimit),
            Trust::simulatorCa, Kind::updateAvailable, kNewVersionText, newer, true},
        {"feed over 64 KiB", {}, Signing::good, paddedFeed(page, updater::kFeedSizeLimit + 1),
            Trust::simulatorCa, Kind::failed, kCouldNotCheckText, unverified, true},
        {"newer version, wrong signature", "2.4", Signing::wrong, {}, Trust::simulatorCa, Kind::failed,
            kCouldNotCheckText, unverified, true},
        {"newer version, no signature", "2.4", Signing::none, {}, Trust::simulatorCa, Kind::failed,
            kCouldNotCheckText, unverified, true},
        {"signed feed that is not an announcement", {}, Signing::good, R"({"version":"2.4"})",
            Trust::simulatorCa, Kind::failed, kCouldNotCheckText, unverified, true},
        {"certificate the system does not trust", "2.4", Signing::good, {}, Trust::systemOnly, Kind::failed,
            kCouldNotCheckText, untrusted, false},
        {"certificate of another CA", "2.4", Signing::good, {}, Trust::otherCa, Kind::failed,
            kCouldNotCheckText, untrusted, false},
        {"plain http to a host that is not loopback", "2.4", Signing::good, {}, Trust::plainHttpElsewhere,
            Kind::failed, kCouldNotCheckText, "Update checks are not set up for this copy of Corvane.",
            false},
        {"nothing listening", "2.4", Signing::good, {}, Trust::closedPort, Kind::failed, kCouldNotCheckText,
            "The update server could not be reached. Try again later.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one feed server is reconfigured for every case, so each of the three settings must
        // be set each time or the previous case's would remain.
        feed.setVersion(c.version);
        feed.setFeed(c.body);
        feed.setSigning(c.signing);
        opened->clear();
        // Counting relative to this case, since the server's counter spans every case in the loop.
        const int requestsBefore = feed.feedRequests();
        const std::unique_ptr<UpdateController> updater = controller(c.trust);
        QSignalSpy finished(updater.get(), &UpdateController::checkFinished);

        updater->checkForUpdates();
        const UpdateCheckOutcome outcome = nextOutcome(finished);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(feed.feedRequests() - requestsBefore, c.fetched ? 1 : 0);

        // A QPointer because the dialog may be gone after a button closes it, as the check after
        // clicking allows.
        const QPointer<QMessageBox> dialog = updater->userDriver().dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->text(), c.text);
        EXPECT_EQ(dialog->informativeText(), c.detail);
        QStringList buttons;
        QAbstractButton* openPage = nullptr;
        for (QAbstractButton* button : dialog->buttons()) {
            buttons.append(button->text());
            if (button->text() == "Open download page")
                openPage = button;
        }
        // Only an available update offers the download page; Later is the default button so Return
        // does not open it.
        if (c.kind == Kind::updateAvailable) {
            ASSERT_NE(openPage, nullptr);
            ASSERT_NE(dialog->defaultButton(), nullptr);
            EXPECT_EQ(dialog->defaultButton()->text(), "Later");
            openPage->click();
            // Exactly one page, the feed's download page, opened by the one click.
            EXPECT_EQ(*opened, QList<QUrl>({page}));
            EXPECT_TRUE(!dialog || !dialog->isVisible());
        } else {
            EXPECT_EQ(buttons, QStringList({"OK"}));
            EXPECT_TRUE(opened->isEmpty());
        }
    }
}

// However the server frames the feed or its signature, the check takes in each up to its limit and gives
// it up as soon as it is known to be longer: a huge announced length, or bytes streamed without end, end
// the check at once with the usual "could not check", before the server has sent more than a few MB.
TEST_F(UpdateControllerTest, AFeedOrSignaturePastItsLimitIsGivenUpAtOnce)
{
    using support::StreamingServer;
    using Body = StreamingServer::Body;
    using Framing = StreamingServer::Framing;
    // The same limits the updater uses, so the exact-limit cases pass and the one-over cases fail
    // by a single byte.
    const qint64 feedLimit = updater::kFeedSizeLimit;
    const qint64 signatureLimit = updater::kSignatureSizeLimit;
    const qint64 endless = StreamingServer::kEndless;
    // 300 MB announced in the header but never sent, to show the check does not wait for or read
    // an announced length past the limit.
    const qint64 hugeLength = 300LL * 1000 * 1000;
    // What the connection can have taken beyond what the check read before it went away: the kernel's
    // socket buffers on both sides, and what the server had written ahead.
    const qint64 inFlight = 4LL * 1024 * 1024;

    // One certificate and one signing key serve every case; each case gets its own server.
    const LoopbackCertificate identity = LoopbackCertificate::make();
    const FeedSigningKey key;
    const QString feedPath = "/updates/feed.json";
    const QString signaturePath = feedPath + ".sig";
    const QByteArray fittingFeed = paddedFeed(QUrl("https://corvane.example/download"), feedLimit);
    const QByteArray feedOneOver = paddedFeed(QUrl("https://corvane.example/download"), feedLimit + 1);
    // The feed's signature with white space after it, `size` bytes in all.
    const auto signature = [&key](const QByteArray& feed, qint64 size) {
        // Newlines after the base64 text fill it out, e.g. a 100-byte text padded to the signature
        // limit plus one gets that limit minus 99 newlines.
        const QByteArray text = key.sign(feed).toBase64();
        return text + QByteArray(size - text.size(), '\n');
    };

    const struct {
        const char* name;
        Body feed;
        // None: the feed's signature, of a length announced.
        std::optional<Body> signature;
        Kind kind;
    } cases[] = {
        {"a huge feed length announced", {Framing::announced, {}, endless, hugeLength}, {}, Kind::failed},
        {"a feed length one byte over announced", Body::of(Framing::announced, feedOneOver), {},
            Kind::failed},
        {"a feed of the limit announced", Body::of(Framing::announced, fittingFeed), {},
            Kind::updateAvailable},
        {"endless feed chunks", {Framing::chunked, {}, endless}, {}, Kind::failed},
        {"feed chunks one byte over", Body::of(Framing::chunked, feedOneOver), {}, Kind::failed},
        {"feed chunks up to the limit", Body::of(Framing::chunked, fittingFeed), {}, Kind::updateAvailable},
        {"an endless feed until the server closes", {Framing::untilClose, {}, endless}, {}, Kind::failed},
        {"a feed one byte over until the server closes", Body::of(Framing::untilClose, feedOneOver), {},
            Kind::failed},
        {"a feed of the limit until the server closes", Body::of(Framing::untilClose, fittingFeed), {},
            Kind::updateAvailable},
        {"a huge signature length announced", Body::of(Framing::announced, fittingFeed),
            Body {Framing::announced, {}, endless, hugeLength}, Kind::failed},
        {"endless signature chunks", Body::of(Framing::announced, fittingFeed),
            Body {Framing::chunked, {}, endless}, Kind::failed},
        {"an endless signature until the server closes", Body::of(Framing::announced, fittingFeed),
            Body {Framing::untilClose, {}, endless}, Kind::failed},
        {"signature chunks one byte over", Body::of(Framing::announced, fittingFeed),
            Body::of(Framing::chunked, signature(fittingFeed, signatureLimit + 1)), Kind::failed},
        {"signature chunks up to the limit", Body::of(Framing::announced, fittingFeed),
            Body::of(Framing::chunked, signature(fittingFeed, signatureLimit)), Kind::updateAvailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so request counts and bytes taken start from zero.
        StreamingServer server(serving(identity));
        server.serve(feedPath, c.feed);
        const Body signatureBody
            = c.signature.value_or(Body::of(Framing::announced, key.sign(c.feed.start).toBase64()));
        server.serve(signaturePath, signatureBody);
        const auto updater = controllerOf(server, feedPath, identity, key);
        QSignalSpy finished(updater.get(), &UpdateController::checkFinished);

        updater->checkForUpdates();
        const UpdateCheckOutcome outcome = nextOutcome(finished);
        EXPECT_EQ(outcome.kind, c.kind);
        ASSERT_NE(updater->userDriver().dialog(), nullptr);
        EXPECT_EQ(updater->userDriver().dialog()->text(),
            c.kind == Kind::failed ? kCouldNotCheckText : kNewVersionText);
        // A feed over its limit must end the check before the signature is asked for; a fitting
        // one leads to exactly one signature request.
        const bool feedFits = c.feed.size <= feedLimit;
        EXPECT_EQ(server.requests(signaturePath), feedFits ? 1 : 0);
        // Nothing keeps draining a connection that the check has given up.
        const qint64 everything = c.feed.size + (feedFits ? signatureBody.size : 0);
        (void)QTest::qWaitFor(
            [&server, everything]() {
                return server.openConnections() == 0 || server.bodyBytesTaken() >= everything;
            },
            2000);
        // E.g. with a 64 KiB feed limit the server may have handed over at most 64 KiB plus the
        // signature limit plus 4 MiB, far less than 300 MB or an endless stream.
        EXPECT_LT(server.bodyBytesTaken(), feedLimit + signatureLimit + inFlight);
    }
}

TEST_F(UpdateControllerTest, AFeedInAContentCodingIsRefusedNotInflated)
{
    using support::StreamingServer;
    using Body = StreamingServer::Body;
    // The check asks for the feed as it is. A feed coded all the same is not trusted, even one whose
    // signature holds for it once inflated: nothing inflates a body here.
    const LoopbackCertificate identity = LoopbackCertificate::make();
    const FeedSigningKey key;
    const QString feedPath = "/updates/feed.json";
    const QByteArray feedText = paddedFeed(QUrl("https://corvane.example/download"), 4096);
    // Each string literal becomes a QByteArray; the two codings run as separate cases with their
    // own server.
    for (const QByteArray coding : {"gzip", "deflate"}) {
        SCOPED_TRACE(coding.constData());
        StreamingServer server(serving(identity));
        // The body is compressed and labelled with the coding, while the signature below is made
        // over the uncompressed text.
        Body feedBody = Body::of(StreamingServer::Framing::announced, support::compressed(coding, feedText));
        feedBody.contentEncoding = coding;
        server.serve(feedPath, feedBody);
        server.serve(
            feedPath + ".sig", Body::of(StreamingServer::Framing::announced, key.sign(feedText).toBase64()));
        const auto updater = controllerOf(server, feedPath, identity, key);
        QSignalSpy finished(updater.get(), &UpdateController::checkFinished);

        updater->checkForUpdates();
        EXPECT_EQ(nextOutcome(finished).kind, Kind::failed);
        // The request must carry this exact header line, asking for the body with no content
        // coding.
        EXPECT_TRUE(server.lastRequestHead(feedPath).contains("\r\naccept-encoding: identity"));
    }
}

TEST_F(UpdateControllerTest, ChecksRunOnlyWhenStartedOrAskedAndEveryAskFetchesTheFeed)
{
    feed.setVersion("2.4");
    const std::unique_ptr<UpdateController> updater = controller(Trust::simulatorCa);
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    // Lets any queued work run, to show that building the controller alone fetches nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(feed.feedRequests(), 0);
    EXPECT_FALSE(updater->canCheckForUpdates());

    updater->startUpdater();
    EXPECT_TRUE(updater->canCheckForUpdates());
    // Two asks in a row each fetch the feed: the second is not merged into the first.
    updater->checkForUpdates();
    updater->checkForUpdates();
    nextOutcome(finished);
    nextOutcome(finished);
    EXPECT_EQ(feed.feedRequests(), 2);
    // With the daily schedule, nothing else finishes shortly after starting.
    EXPECT_FALSE(finished.wait(100)) << "the first scheduled check is a minute away";

    const std::unique_ptr<UpdateController> unconfigured = controller(Trust::plainHttpElsewhere);
    unconfigured->startUpdater();
    // Starting does not make a plain-http configuration for another host usable.
    EXPECT_FALSE(unconfigured->canCheckForUpdates());
}

TEST_F(UpdateControllerTest, EachCheckReadsTheConfigurationAfresh)
{
    feed.setVersion("2.4");
    const QString path = configuration(Trust::plainHttpElsewhere);
    // Built without a schedule argument and started below; the configuration written after that
    // must still take effect.
    UpdateController updater(path, current, [](const QUrl&) {});
    QSignalSpy finished(&updater, &UpdateController::checkFinished);
    updater.startUpdater();
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_EQ(nextOutcome(finished).failure, UpdateCheckOutcome::Failure::notConfigured);

    // The simulator writes its configuration, with a new key and certificate, where the old one was.
    ASSERT_EQ(configuration(Trust::simulatorCa), path);
    EXPECT_TRUE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_EQ(nextOutcome(finished).kind, Kind::updateAvailable);
}

TEST_F(UpdateControllerTest, ScheduledChecksSpeakUpOnlyForANewerVersion)
{
    const struct {
        const char* name;
        QString version;
        Signing signing;
        Kind kind;
    } cases[] = {
        {"newer version", "2.4", Signing::good, Kind::updateAvailable},
        {"same version", "2.3", Signing::good, Kind::upToDate},
        {"unsigned newer version", "2.4", Signing::none, Kind::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed.setVersion(c.version);
        feed.setSigning(c.signing);
        const std::unique_ptr<UpdateController> updater
            = controller(Trust::simulatorCa, {std::chrono::milliseconds(0), std::chrono::hours(1)});
        QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
        updater->startUpdater();
        ASSERT_TRUE(finished.wait(10'000));
        EXPECT_EQ(finished.at(0).at(0).value<UpdateCheckOutcome>().kind, c.kind);
        // The check begun by the schedule finishes with its second argument false, unlike the asks
        // above.
        EXPECT_FALSE(finished.at(0).at(1).toBool());
        QMessageBox* dialog = updater->userDriver().dialog();
        // A scheduled check stays silent when up to date or failed: a dialog appears only for a
        // newer version.
        EXPECT_EQ(dialog != nullptr, c.kind == Kind::updateAvailable);
        if (dialog) {
            EXPECT_EQ(dialog->text(), kNewVersionText);
        }
    }
}

// A scheduled check's notice belongs to the app's window, waits while another dialog is open there, and
// comes up without taking the focus; Return does not open the download page.
TEST_F(UpdateControllerTest, AScheduledNoticeWaitsForTheOpenDialogAndReturnSaysLater)
{
    QMainWindow main;
    main.resize(460, 600);
    main.show();
    QDialog question(&main);
    // Window-modal on the main window, so it is the active modal widget the notice has to wait
    // behind.
    question.setWindowModality(Qt::WindowModal);
    question.open();
    ASSERT_EQ(QApplication::activeModalWidget(), &question);

    feed.setVersion("2.4");
    const std::unique_ptr<UpdateController> updater
        = controller(Trust::simulatorCa, {std::chrono::milliseconds(0), std::chrono::hours(1)});
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    updater->startUpdater();
    ASSERT_TRUE(finished.wait(10'000));
    const QPointer<QMessageBox> notice = updater->userDriver().dialog();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->parentWidget(), &main);
    EXPECT_FALSE(notice->isModal());
    // Created with the main window as parent but kept hidden while the question is open.
    EXPECT_FALSE(notice->isVisible()) << "shown over the open dialog";
    EXPECT_EQ(QApplication::activeModalWidget(), &question);

    question.close();
    // Closing the question lets the waiting notice come up, within five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&notice]() { return notice && notice->isVisible(); }, 5000));
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_NE(notice->defaultButton(), nullptr);
    EXPECT_EQ(notice->defaultButton()->text(), "Later");
    // Return goes to the default Later button, which closes the notice without opening any page.
    QTest::keyClick(notice, Qt::Key_Return);
    EXPECT_TRUE(!notice || !notice->isVisible());
    EXPECT_TRUE(opened->isEmpty());
}

} // namespace
