#include "Corvane/app/AppModel.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/common/Notifying.h"
#include "Corvane/phone/DesktopNotifier.h"

#include "kit/KeychainTokenStore.h"
#include "kit/NetworkTransport.h"
#include "kit/TransportError.h"

#include <QFile>
#include <QPointer>
#include <QSysInfo>

#include <sys/utsname.h>

namespace corvane {

namespace {

// The keychain item of the device link.
const QString linkService = QStringLiteral("com.vorrel.corvane");

std::shared_ptr<kit::CorvaneClient> defaultClient()
{
    return std::make_shared<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
        std::make_unique<kit::KeychainTokenStore>(linkService), &QDateTime::currentDateTimeUtc);
}

// What a failed start or enrolment shows: the long transport text, else the error's own.
QString startFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kit::TransportError&) {
        return AppModel::unreachableText;
    } catch (...) {
        return failureText(error);
    }
}

// Whether the client still holds the link `link` was read as (its refresh token may have turned).
bool sameLink(const std::shared_ptr<kit::CorvaneClient>& client, const kit::LinkedDevice& link)
{
    try {
        const std::optional<kit::LinkedDevice> current = client->currentLink();
        return current && current->server == link.server && current->deviceID == link.deviceID;
    } catch (...) {
        return false;
    }
}

bool isNotLinked(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kit::CorvaneError& failure) {
        return failure.kind() == kit::CorvaneError::Kind::notLinked;
    } catch (...) {
        return false;
    }
}

// One line of a small text file of the system, trimmed; empty when it can't be read.
QString systemText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

// The phone's environment with the app's notifier and presence texts where it names none.
Phone::Environment phoneEnvironment(Phone::Environment environment, const std::shared_ptr<Notifier>& notifier)
{
    if (!environment.notifier)
        environment.notifier = notifier;
    if (!environment.appVersion)
        environment.appVersion = AppModel::versionString();
    if (!environment.machineModel)
        environment.machineModel = AppModel::machineModel();
    return environment;
}

} // namespace

AppModel::State AppModel::State::linked(const QUrl& server, const std::optional<kit::Me>& me)
{
    return {Kind::linked, server, me};
}

AppModel::AppModel(std::shared_ptr<kit::CorvaneClient> client, std::shared_ptr<Notifier> notifier,
    Phone::Environment phone, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier ? std::move(notifier) : std::make_shared<DesktopNotifier>())
    , m_phone(std::make_unique<Phone>(phoneEnvironment(std::move(phone), m_notifier)))
    , m_board(std::make_unique<Board>())
    , m_mailbox(std::make_unique<Mailbox>())
    , m_directory(std::make_unique<Directory>())
    , m_inbox(std::make_unique<Inbox>(m_notifier))
    , m_client(client ? std::move(client) : defaultClient())
{
    // A pushed call that finds the phone not wanted starts the model first; only a phone made with a
    // system call bridge runs it.
    m_phone->setStarter([model = QPointer<AppModel>(this)]() -> QCoro::Task<> {
        if (model)
            co_await model->resume();
    });
    // Told inside the client's failing request, when nothing may be stopped yet: the app leaves the
    // link on the next turn. Refusals met while leaving on purpose are that leaving's own.
    m_client->setLinkLostHandler([model = QPointer<AppModel>(this)]() {
        if (!model || model->m_leaving > 0)
            return;
        QMetaObject::invokeMethod(
            model, [model]() { model->linkLost(); }, Qt::QueuedConnection);
    });
}

// The client may outlive the model: its link-lost handler then finds the model gone.
AppModel::~AppModel() = default;

QCoro::Task<> AppModel::start()
{
    QPointer<AppModel> self(this);
    setBusy(true);
    std::optional<kit::LinkedDevice> stored;
    try {
        stored = m_client->currentLink();
    } catch (...) {
        startFailed(std::current_exception());
        co_return;
    }
    if (!stored) {
        setState(State::unlinked());
        setBusy(false);
        co_return;
    }
    const QUrl server(stored->server);
    // A known profile of the same server stays on screen while it is fetched again.
    if (!(m_state.isLinked() && m_state.server == server && m_state.me))
        setState(State::linked(server));

    std::shared_ptr<kit::CorvaneClient> client = m_client;
    std::optional<kit::Me> me;
    std::exception_ptr failure;
    try {
        me = co_await client->me();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        startFailed(failure);
        co_return;
    }
    // The link went (refused on another request, or left) while the profile was on its way: nothing
    // starts on it.
    if (!sameLink(m_client, *stored)) {
        setBusy(false);
        co_return;
    }
    setState(State::linked(server, me));
    setProblem(std::nullopt);
    m_phone->start(me->extension.displayName, client);
    if (me->console.value_or(false))
        m_board->start(client);
    else
        m_board->stop();
    m_mailbox->start(client);
    m_directory->start(client);
    setBusy(false);
}

void AppModel::startFailed(const std::exception_ptr& error)
{
    if (isNotLinked(error)) {
        linkLost();
    } else {
        if (m_state == State::starting())
            setState(State::unlinked());
        setProblem(startFailureText(error));
    }
    setBusy(false);
}

QCoro::Task<> AppModel::resume()
{
    QPointer<AppModel> self(this);
    if (m_state == State::starting()) {
        co_await start();
        if (self && m_state == State::unlinked() && m_problem && !m_phone->wanted()) {
            setState(State::starting());
            setProblem(std::nullopt);
        }
    } else {
        co_await start();
    }
}

QCoro::Task<> AppModel::link(QUrl url)
{
    const std::optional<kit::EnrollmentLink> parsed = kit::EnrollmentLink::fromUrl(url);
    if (!parsed) {
        setProblem(notUnderstoodText);
        co_return;
    }
    co_await link(*parsed);
}

QCoro::Task<> AppModel::link(QString server, QString code)
{
    const std::optional<kit::EnrollmentLink> typed = kit::EnrollmentLink::fromTyped(server, code);
    if (!typed) {
        setProblem(kit::CorvaneError::badServer().message());
        co_return;
    }
    co_await link(*typed);
}

QCoro::Task<> AppModel::link(kit::EnrollmentLink link)
{
    if (m_busy)
        co_return;
    QPointer<AppModel> self(this);
    setBusy(true);
    // The old link goes first, so that its line and loops end and its server lets the device go.
    const bool replacing = m_state.isLinked();
    if (replacing) {
        co_await leaveLink();
        if (!self)
            co_return;
    }
    std::shared_ptr<kit::CorvaneClient> client = m_client;
    std::exception_ptr failure;
    try {
        co_await client->enroll(link, kit::DeviceKind::macos, deviceLabel(QSysInfo::machineHostName()),
            versionString(), machineModel());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure) {
        // A device that left its old link for this one has none now.
        if (replacing)
            setState(State::unlinked());
        setProblem(startFailureText(failure));
        co_return;
    }
    setProblem(std::nullopt);
    setState(State::linked(QUrl(link.server)));
    co_await start();
}

QCoro::Task<> AppModel::unlink()
{
    QPointer<AppModel> self(this);
    const bool told = co_await leaveLink();
    if (!self)
        co_return;
    setProblem(told ? std::nullopt : std::optional(unlinkUntoldText));
    setState(State::unlinked());
    setBusy(false);
}

QCoro::Task<bool> AppModel::leaveLink()
{
    QPointer<AppModel> self(this);
    stopWaitingForCall();
    stopEverything();
    setBusy(true);
    ++m_leaving;
    std::shared_ptr<kit::CorvaneClient> client = m_client;
    // The server hears that the phone is off before it lets the device go: once the device is deleted
    // its token is refused, and its office would show the phone ready for good.
    co_await m_phone->offReported();
    if (!self)
        co_return false;
    bool told = true;
    try {
        co_await client->unlink();
    } catch (...) {
        told = false;
    }
    if (self)
        --m_leaving;
    co_return told;
}

void AppModel::stopEverything()
{
    m_phone->stop();
    stopLoops();
}

void AppModel::stopLoops()
{
    m_board->stop();
    m_mailbox->stop();
    m_directory->stop();
    m_inbox->stop();
}

void AppModel::linkLost()
{
    if (m_leaving > 0 || m_leavingAfterCall || m_state == State::unlinked())
        return;
    // Linked again meanwhile: the refusal was of a link that is gone.
    try {
        if (m_client->currentLink())
            return;
    } catch (...) {
    }
    if (m_phone->call()) {
        // The call goes on to its end with the text beside it; the loops end now.
        stopLoops();
        setProblem(kit::CorvaneError::notLinked().message());
        m_leavingAfterCall = true;
        // Queued: the phone is not stopped from inside its own signal.
        m_callWatch = connect(
            m_phone.get(), &Phone::callChanged, this,
            [this]() {
                if (!m_leavingAfterCall || m_phone->call())
                    return;
                stopWaitingForCall();
                m_phone->stop();
                setState(State::unlinked());
            },
            Qt::QueuedConnection);
        return;
    }
    stopEverything();
    setState(State::unlinked());
    setProblem(kit::CorvaneError::notLinked().message());
}

void AppModel::stopWaitingForCall()
{
    m_leavingAfterCall = false;
    disconnect(m_callWatch);
}

void AppModel::open(const QUrl& url)
{
    if (!kit::EnrollmentLink::fromUrl(url)) {
        setProblem(notUnderstoodText);
        return;
    }
    setPendingLink(url);
}

std::optional<AppModel::LinkQuestion> AppModel::linkQuestion() const
{
    if (!m_pendingLink)
        return std::nullopt;
    const std::optional<kit::EnrollmentLink> link = kit::EnrollmentLink::fromUrl(*m_pendingLink);
    if (!link)
        return std::nullopt;
    LinkQuestion question;
    question.title = QStringLiteral("Link this computer to %1?").arg(hostText(QUrl(link->server)));
    if (m_state.isLinked())
        question.detail = QStringLiteral(
            "It is linked to %1 now. That link will be replaced, and this computer will stop working "
            "with its current extension.")
                              .arg(hostText(m_state.server));
    else
        question.detail = QStringLiteral("Link only if you opened this link yourself.");
    return question;
}

QCoro::Task<> AppModel::answerLink(bool agreed)
{
    const std::optional<QUrl> url = m_pendingLink;
    setPendingLink(std::nullopt);
    if (agreed && url)
        co_await link(*url);
}

QString AppModel::versionString()
{
    return versionString(QStringLiteral(CORVANE_SHORT_VERSION), QStringLiteral(CORVANE_BUILD_NUMBER));
}

QString AppModel::versionString(const QString& version, const QString& build)
{
    if (build.isEmpty())
        return version;
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString AppModel::machineModel()
{
    // The one environment variable the app reads: it stands in for the machine's model.
    if (qEnvironmentVariableIsSet("SIMULATOR_MODEL_IDENTIFIER"))
        return qEnvironmentVariable("SIMULATOR_MODEL_IDENTIFIER");
    const QString product = systemText(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!product.isEmpty())
        return product;
    utsname names {};
    if (uname(&names) != 0)
        return {};
    return QString::fromUtf8(names.machine, qsizetype(strnlen(names.machine, sizeof names.machine)));
}

QString AppModel::hostText(const QUrl& server)
{
    const QString host = server.host(QUrl::FullyEncoded);
    return host.isEmpty() ? server.toString(QUrl::FullyEncoded) : host;
}

QString AppModel::deviceLabel(const QString& hostName)
{
    static const QString local = QStringLiteral(".local");
    return hostName.endsWith(local) ? hostName.chopped(local.size()) : hostName;
}

void AppModel::setState(const State& state)
{
    assignNotifying(this, m_state, state, &AppModel::stateChanged);
}

void AppModel::setProblem(const std::optional<QString>& problem)
{
    assignNotifying(this, m_problem, problem, &AppModel::problemChanged);
}

void AppModel::setBusy(bool busy)
{
    assignNotifying(this, m_busy, busy, &AppModel::busyChanged);
}

void AppModel::setPendingLink(const std::optional<QUrl>& url)
{
    assignNotifying(this, m_pendingLink, url, &AppModel::pendingLinkChanged);
}

} // namespace corvane
