/*
 * Connects the phone engine to the system call provider and the VoIP push registry. create owns
 * the bridge through a shared_ptr before handing both services weak delegates to it. Transactions
 * go to the provider, and their completions are moved onto the main thread. Each VoIP push asks
 * the phone what to do and always reports a new incoming call. The provider's actions become phone
 * operations and are settled here, except answer, which the phone settles. Deferred work holds the
 * bridge only weakly and checks the phone pointer again when it runs.
 */
#include "Corvane/phone/SystemCalls.h"

#include "Corvane/phone/Phone.h"

#include "kit/IncomingCall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonValue>

namespace corvane {

namespace {

// The provisioning file that says which push environment the app is built for: beside the program, in
// share/corvane, as the app's other resources.
QString provisioningPath()
{
    // Without an application object there is no program directory to resolve against, so the path
    // is empty.
    if (!QCoreApplication::instance())
        return {};
    // cleanPath folds the "..", so a program in /opt/corvane/bin gives
    // /opt/corvane/share/corvane/embedded.mobileprovision.
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
        + QStringLiteral("/../share/corvane/embedded.mobileprovision"));
}

// Runs `work` on a later turn of the main thread's event loop.
void onMain(std::function<void()> work)
{
    // Queued on the application object, so `work` runs on that object's thread on a later turn,
    // even when called from the main thread itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<SystemCalls> SystemCalls::create(
    std::unique_ptr<SystemCallProvider> provider, std::unique_ptr<VoipPushRegistry> registry)
{
    // The constructor is private so every bridge is owned by a shared_ptr; weak_from_this in
    // `later` and the push handlers returns an empty pointer for a bridge owned any other way.
    std::shared_ptr<SystemCalls> bridge(new SystemCalls(std::move(provider), std::move(registry)));
    bridge->m_provider->setDelegate(std::weak_ptr<SystemCallProviderDelegate>(bridge));
    bridge->m_registry->setDelegate(std::weak_ptr<VoipPushRegistryDelegate>(bridge));
    // Only VoIP pushes are asked for; any other type that still arrives is completed without a
    // report.
    bridge->m_registry->setDesiredPushTypes({PushType::voip});
    return bridge;
}

SystemCalls::SystemCalls(
    std::unique_ptr<SystemCallProvider> provider, std::unique_ptr<VoipPushRegistry> registry)
    : m_provider(std::move(provider))
    , m_registry(std::move(registry))
{
    // Configuration happens before create sets the delegates, so no delegate call can arrive on a
    // half-made bridge.
    m_provider->configure(providerConfiguration());
}

void SystemCalls::later(std::function<void(SystemCalls&)> work)
{
    // The closure keeps only a weak reference, so a bridge destroyed before the queued turn drops
    // the work instead of being kept alive by it.
    onMain([weak = weak_from_this(), work = std::move(work)]() {
        if (const std::shared_ptr<SystemCalls> self = weak.lock())
            work(*self);
    });
}

// Transactions.

void SystemCalls::startCall(const QUuid& id, const QString& number, std::function<void(bool)> completion)
{
    m_provider->requestStartCall(id, handle(number), completeOnMain(std::move(completion)));
}

void SystemCalls::answer(const QUuid& id, std::function<void(bool)> completion)
{
    m_provider->requestAnswerCall(id, completeOnMain(std::move(completion)));
}

void SystemCalls::end(const QUuid& id, std::function<void(bool)> completion)
{
    m_provider->requestEndCall(id, completeOnMain(std::move(completion)));
}

void SystemCalls::setMuted(const QUuid& id, bool muted)
{
    // The mute request's result is ignored, so nothing is queued onto the main thread for it.
    m_provider->requestSetMuted(id, muted, [](bool) {});
}

SystemCallProvider::Completion SystemCalls::completeOnMain(std::function<void(bool)> completion)
{
    // The provider may call from any thread. The caller's completion is copied into the queued
    // closure and runs only on the main thread, with the provider's `ok` unchanged.
    return [completion = std::move(completion)](bool ok) { onMain([completion, ok]() { completion(ok); }); };
}

// Builders.

SystemCallProviderConfiguration SystemCalls::providerConfiguration()
{
    SystemCallProviderConfiguration configuration;
    configuration.supportsVideo = false;
    configuration.maximumCallGroups = 1;
    configuration.maximumCallsPerCallGroup = 1;
    // Phone-number handles are listed first; `handle` chooses between the two.
    configuration.supportedHandleTypes
        = {SystemCallHandle::Type::phoneNumber, SystemCallHandle::Type::generic};
    configuration.includesCallsInRecents = false;
    return configuration;
}

SystemCallHandle SystemCalls::handle(const QString& number)
{
    // Counts numeric code points of any script; toUcs4 keeps a character outside the basic plane
    // as one. "+1 (555) 010-2030" has 11, so it is a phoneNumber; "ext 12" has 2, so it is
    // generic. The value keeps the text as given.
    qsizetype digits = 0;
    for (const char32_t codePoint : number.toUcs4()) {
        if (QChar::isNumber(codePoint))
            ++digits;
    }
    return SystemCallHandle {
        digits >= 7 ? SystemCallHandle::Type::phoneNumber : SystemCallHandle::Type::generic, number};
}

SystemCallUpdate SystemCalls::callUpdate(const QString& name, const QString& number)
{
    SystemCallUpdate update;
    // A number with no name gets a handle and no caller name; a name always wins over the fallback
    // text.
    if (!number.isEmpty())
        update.remoteHandle = handle(number);
    if (!name.isEmpty())
        update.localizedCallerName = name;
    else if (number.isEmpty())
        update.localizedCallerName = Phone::incomingCallText;
    return update;
}

std::optional<QString> SystemCalls::pushedCallId(const QJsonObject& payload)
{
    // A missing key or a non-object gives an undefined value, which fails isString, so a malformed
    // payload yields nullopt rather than an error.
    const QJsonValue call = payload.value(QLatin1String("corvane")).toObject().value(QLatin1String("call"));
    if (!call.isString() || !kit::IncomingCall::isValidID(call.toString()))
        return std::nullopt;
    return call.toString();
}

QString SystemCalls::hexString(const QByteArray& token)
{
    // toHex writes lower-case digits: bytes 0x0A 0xFF become "0aff".
    return QString::fromLatin1(token.toHex());
}

bool SystemCalls::developmentPush()
{
    // A function-local static is initialised once per process, even with concurrent callers, so
    // later changes to the file are never seen.
    static const bool development = []() {
        QFile file(provisioningPath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return isDevelopmentProvisioning(file.readAll());
    }();
    return development;
}

bool SystemCalls::isDevelopmentProvisioning(const QByteArray& contents)
{
    // A text search, not a property-list parser: the first "<string>" after the key, up to the
    // next "</string>". "<key>aps-environment</key>\n<string>development</string>" gives true, and
    // "production" gives false.
    const QString text = QString::fromUtf8(contents);
    const QString key = QStringLiteral("<key>aps-environment</key>");
    const QString open = QStringLiteral("<string>");
    const qsizetype keyAt = text.indexOf(key);
    if (keyAt < 0)
        return false;
    // The search starts past the key, so a <string> element before the key is never taken.
    const qsizetype openAt = text.indexOf(open, keyAt + key.size());
    if (openAt < 0)
        return false;
    const qsizetype valueAt = openAt + open.size();
    const qsizetype closeAt = text.indexOf(QStringLiteral("</string>"), valueAt);
    if (closeAt < 0)
        return false;
    // The comparison is exact and case-sensitive; whitespace inside the element makes it false.
    return QStringView(text).sliced(valueAt, closeAt - valueAt) == QLatin1String("development");
}

// Pushes.

void SystemCalls::didUpdatePushCredentials(const QByteArray& token, PushType type)
{
    // Without a phone the token is dropped, not kept for a phone set later.
    if (type != PushType::voip || !m_phone)
        return;
    // The token is stored at once, but syncing waits a turn and checks the phone again, since it
    // may be gone by then.
    m_phone->setPushToken(hexString(token));
    later([](SystemCalls& self) {
        if (self.m_phone)
            self.m_phone->syncPushToken();
    });
}

void SystemCalls::didInvalidatePushToken(PushType type)
{
    if (type != PushType::voip || !m_phone)
        return;
    m_phone->setPushToken(std::nullopt);
    later([](SystemCalls& self) {
        if (self.m_phone)
            self.m_phone->syncPushToken();
    });
}

void SystemCalls::didReceiveIncomingPush(
    const QJsonObject& payload, PushType type, std::function<void()> completion)
{
    // Pushes of other types are completed at once, without any report.
    if (type != PushType::voip) {
        completion();
        return;
    }
    // Without a phone the push counts as busy, so it is still reported and then ended.
    const Phone::Pushed pushed = m_phone ? m_phone->pushed(pushedCallId(payload)) : Phone::Pushed::busy();
    // Every VoIP push is reported as a new incoming call; one with nothing to ring ends at once.
    const SystemCallUpdate update = callUpdate(QString(), QString());
    switch (pushed.kind) {
    case Phone::Pushed::Kind::ring:
        // Only a ringing call passes the system's answer back, on the main thread, and only while
        // both the bridge and the phone still exist.
        m_provider->reportNewIncomingCall(
            pushed.id, update, [weak = weak_from_this(), id = pushed.id](bool ok) {
                onMain([weak, id, ok]() {
                    const std::shared_ptr<SystemCalls> self = weak.lock();
                    if (self && self->m_phone)
                        self->m_phone->incomingReportDone(id, ok);
                });
            });
        break;
    case Phone::Pushed::Kind::again:
        // Another push for a call already known is reported again under the same id; the result is
        // ignored.
        m_provider->reportNewIncomingCall(pushed.id, update, [](bool) {});
        break;
    case Phone::Pushed::Kind::busy: {
        // A fresh id, tied to no call of the phone, ends as unanswered once the system answers the
        // report, whether or not it took it.
        const QUuid id = QUuid::createUuid();
        m_provider->reportNewIncomingCall(id, update, [weak = weak_from_this(), id](bool) {
            onMain([weak, id]() {
                if (const std::shared_ptr<SystemCalls> self = weak.lock())
                    self->m_provider->reportCallEnded(id, SystemCallEndReason::unanswered);
            });
        });
        break;
    }
    }
    // Completion runs as soon as the reports are sent, not after the system answers them.
    completion();
}

// The provider's actions.

void SystemCalls::providerDidReset()
{
    if (m_phone)
        m_phone->providerReset();
}

void SystemCalls::performStartCall(const std::shared_ptr<halyard::SystemCallAction>& action)
{
    // Start is settled at once with the phone's verdict, and fails when there is no phone.
    halyard::settle(*action, m_phone && m_phone->performStart(action->callUUID()));
}

void SystemCalls::performAnswerCall(const std::shared_ptr<halyard::SystemCallAction>& action)
{
    if (!m_phone) {
        halyard::settle(*action, false);
        return;
    }
    // The phone receives the action itself and settles it later; only the no-phone case is settled
    // here.
    m_phone->performAnswer(action->callUUID(), action);
}

void SystemCalls::performEndCall(const std::shared_ptr<halyard::SystemCallAction>& action)
{
    if (m_phone)
        m_phone->performEnd(action->callUUID());
    // End succeeds even with no phone, so the system can drop a call the app no longer tracks.
    halyard::settle(*action, true);
}

void SystemCalls::performSetMuted(const std::shared_ptr<halyard::SystemCallAction>& action, bool isMuted)
{
    if (m_phone)
        m_phone->performMute(action->callUUID(), isMuted);
    halyard::settle(*action, true);
}

void SystemCalls::performPlayDTMF(
    const std::shared_ptr<halyard::SystemCallAction>& action, const QString& digits)
{
    // The digits go to the phone without regard to which call the action names.
    if (m_phone)
        m_phone->sendDigits(digits);
    halyard::settle(*action, true);
}

void SystemCalls::timedOutPerformingAction(
    const std::shared_ptr<halyard::SystemCallAction>& action, SystemCallActionKind kind)
{
    // Only timed-out answers reach the phone; other kinds are ignored.
    if (kind == SystemCallActionKind::answer && m_phone)
        m_phone->actionTimedOut(action->callUUID());
}

void SystemCalls::didActivateAudioSession()
{
    if (m_phone)
        m_phone->audioSessionChanged(true);
}

void SystemCalls::didDeactivateAudioSession()
{
    if (m_phone)
        m_phone->audioSessionChanged(false);
}

} // namespace corvane
