#pragma once

#include "Corvane/office/Board.h"
#include "Corvane/office/Directory.h"
#include "Corvane/office/Inbox.h"
#include "Corvane/office/Mailbox.h"
#include "Corvane/phone/Notifier.h"
#include "Corvane/phone/Phone.h"

#include "kit/CorvaneClient.h"
#include "kit/EnrollmentLink.h"
#include "kit/Me.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

// The application's root model, one for the whole process: it owns the phone, the office models and
// the one PBX API client, and runs the device's life: start-up from the stored link, linking (by an opened
// enrolment link, after the user agreed, or by a typed server and code) and unlinking. It shows no
// dialogs: every failure becomes the one line in `problem`. Main thread only.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QUrl> pendingLink READ pendingLink NOTIFY pendingLinkChanged)
public:
    // Where the device stands.
    struct State {
        enum class Kind { linked, starting, unlinked };

        Kind kind = Kind::starting;
        // The PBX server; linked only.
        QUrl server;
        // The user's profile; linked only, and absent until it has been fetched.
        std::optional<kit::Me> me;

        static State linked(const QUrl& server, const std::optional<kit::Me>& me = std::nullopt);
        static State starting() { return {}; }
        static State unlinked() { return {Kind::unlinked, {}, {}}; }

        bool isLinked() const { return kind == Kind::linked; }
        friend bool operator==(const State& a, const State& b) = default;
    };

    // The question put to the user before an opened enrolment link is followed.
    struct LinkQuestion {
        QString title;
        QString detail;
    };

    static inline const QString notUnderstoodText
        = QStringLiteral("That link isn't a Corvane link this app understands.");
    static inline const QString unreachableText
        = QStringLiteral("Can't reach the server. Check the internet connection and try again.");
    static inline const QString unlinkUntoldText = QStringLiteral(
        "This device was unlinked here, but the server couldn't be told. An administrator can remove it "
        "on the extension's page.");

    // The client, when none is given: the network with no cache or cookies, and the link in the
    // desktop keychain. The notifier, when none is given: the desktop's notification service. The
    // phone runs on `phone` (by default the app's voice engine and the deployment's voice service),
    // with this notifier and this app's version and machine model unless it names its own.
    explicit AppModel(std::shared_ptr<kit::CorvaneClient> client = nullptr,
        std::shared_ptr<Notifier> notifier = nullptr, Phone::Environment phone = {},
        QObject* parent = nullptr);
    ~AppModel() override;

    State state() const { return m_state; }
    // The text of the last failure; the link and linked screens show it.
    std::optional<QString> problem() const { return m_problem; }
    // A start, link or unlink exchange with the server is running. A display flag, not a lock.
    bool busy() const { return m_busy; }

    Phone& phone() { return *m_phone; }
    Board& board() { return *m_board; }
    Mailbox& mailbox() { return *m_mailbox; }
    Directory& directory() { return *m_directory; }
    Inbox& inbox() { return *m_inbox; }
    const std::shared_ptr<kit::CorvaneClient>& client() const { return m_client; }
    const std::shared_ptr<Notifier>& notifier() const { return m_notifier; }

    // Reads the stored link and, when there is one, fetches the profile and starts the models.
    QCoro::Task<> start();
    // Starts the model when something wakes the phone while it is not wanted; afterwards a start that
    // could not read the link goes back to starting, to be tried again.
    QCoro::Task<> resume();
    // Links by an enrolment link the app was asked to open (see open() for the way there).
    QCoro::Task<> link(QUrl url);
    // Links by a typed server address and code, untrimmed.
    QCoro::Task<> link(QString server, QString code);
    // Enrols this device with the link's server and, on success, starts the model. Ignored while busy.
    // A device that is linked leaves its link first, as unlink() does (the phone and the loops stop and
    // the old server is told), so nothing of the old link runs on; should the enrolment then fail, the
    // device ends unlinked with the failure's text.
    QCoro::Task<> link(kit::EnrollmentLink link);
    // Stops everything, tells the server and forgets the link.
    QCoro::Task<> unlink();

    // Whether a link the server no longer knows waits for the call in progress to end before the
    // phone stops and the link screen shows. See linkLost().
    bool leavingAfterCall() const { return m_leavingAfterCall; }

    // ---- Opened links -------------------------------------------------------------------------------
    // Any web page can hand the app a link, so an opened enrolment link waits for the user's agreement:
    // open() keeps it in `pendingLink` (a link that is not an enrolment link only sets `problem`), the
    // window asks linkQuestion() while it is set, and answerLink() clears it and, when the user agreed,
    // links with it.

    void open(const QUrl& url);
    std::optional<QUrl> pendingLink() const { return m_pendingLink; }
    // The question for `pendingLink` as the device stands now; none without one.
    std::optional<LinkQuestion> linkQuestion() const;
    QCoro::Task<> answerLink(bool agreed);

    // ---- This app and this machine ------------------------------------------------------------------

    // "2.3 (41)": the version, then the build in parentheses.
    static QString versionString();
    static QString versionString(const QString& version, const QString& build);
    // The machine's model name: "SIMULATOR_MODEL_IDENTIFIER" when set, else the firmware's product
    // name, else the processor architecture.
    static QString machineModel();
    // A server as the screens name it: its host, percent-encoded; the whole URL when it has none.
    static QString hostText(const QUrl& server);
    // The name this device enrols under: the host name without one trailing ".local".
    static QString deviceLabel(const QString& hostName);

Q_SIGNALS:
    void stateChanged();
    void problemChanged();
    void busyChanged();
    void pendingLinkChanged();

private:
    // Stops the phone, the console, voicemail, the phonebook and the inbox, in this order.
    void stopEverything();
    // Stops the console, voicemail, the phonebook and the inbox: what the link feeds besides the phone.
    void stopLoops();
    void startFailed(const std::exception_ptr& error);
    // The one way a link ends without the user's asking: the server refused it (the client forgot it,
    // or a start met the not-linked error). Everything stops and the state turns unlinked with the
    // not-linked text, once however many loops learn it; a call in progress is left to end first,
    // with the text beside it, and only the phone waits for it. Ignored while the device leaves its
    // link on purpose, and once a link is there again.
    void linkLost();
    // The call that outlived a lost link is over, or the device leaves on purpose: no more waiting.
    void stopWaitingForCall();
    // What unlink() and a relink share: everything stops, the phone's "off" is answered (or fails), and
    // then the server is told this device leaves (the client forgets the link whatever it answers).
    // Whether the server was told.
    QCoro::Task<bool> leaveLink();

    void setState(const State& state);
    void setProblem(const std::optional<QString>& problem);
    void setBusy(bool busy);
    void setPendingLink(const std::optional<QUrl>& url);

    State m_state;
    std::optional<QString> m_problem;
    bool m_busy = false;
    std::optional<QUrl> m_pendingLink;
    // Leaving the link on purpose (unlink or relink) is under way: the refusals it meets are its own.
    int m_leaving = 0;
    bool m_leavingAfterCall = false;
    QMetaObject::Connection m_callWatch;
    std::shared_ptr<Notifier> m_notifier;
    std::unique_ptr<Phone> m_phone;
    std::unique_ptr<Board> m_board;
    std::unique_ptr<Mailbox> m_mailbox;
    std::unique_ptr<Directory> m_directory;
    std::unique_ptr<Inbox> m_inbox;
    std::shared_ptr<kit::CorvaneClient> m_client;
};

} // namespace corvane
