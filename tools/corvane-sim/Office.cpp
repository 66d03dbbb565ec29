/*
 * Simulates a phone office in memory for the app's server API: the user, colleagues, queues,
 * calls, contacts, voicemail, alerts and each device's registrations. Requests either return kit
 * types or throw a Refusal that carries an HTTP status, a code and a message for the user. A call
 * moves between the ringing, talking and parked stages. The user's own call is the first talking
 * call marked mine, and beginCall and takeCall refuse to start a second one. parkCall, handOver,
 * takeCall and consoleAction do the moves to and from the user, and they report the user losing or
 * gaining a call through optional callbacks. Every time comes from a clock cut to whole seconds,
 * and the seed data is dated relative to the moment the office opens.
 */
#include "Office.h"

#include "ToneWav.h"
#include "VoiceTokenBook.h"

#include <algorithm>
#include <utility>

namespace {

// parkCall sets a parked call's recall time 180 s, that is three minutes, after the moment it is
// parked.
constexpr qint64 voiceTokenLifetime = 600;
constexpr qint64 parkRecallSeconds = 180;

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

Office::Refusal notFound(const QString& detail)
{
    // Status 404 is used for ids that are no longer in the office.
    return Office::Refusal(404, text("not_found"), detail);
}

Office::Refusal badRequest(const QString& detail)
{
    // Status 422 is used for input the office will not accept.
    return Office::Refusal(422, text("bad_request"), detail);
}

} // namespace

Office::Refusal::Refusal(int status, QString code, QString detail)
    : status(status)
    , code(std::move(code))
    , detail(std::move(detail))
{
}

Office::Office(Clock now)
    // The server's times are whole seconds, as they go on the wire.
    : m_now([clock = std::move(now)]() {
        const QDateTime time = clock();
        // A clock time of 10:15:42.731 becomes 10:15:42.000.
        return time.addMSecs(-time.time().msec());
    })
{
    // The seed times below are offsets from this moment, so the demo calls, messages and alerts
    // always look recent.
    const QDateTime opened = m_now();
    m_me = {text("200"), text("Alex Morgan"), text("available"), QString(), text("+15550170"), 0, false};
    m_staff = {
        {text("201"), text("Blair Chen"), text("available"), QString(), text("+15550171"), 0, true},
        {text("202"), text("Casey Patel"), text("oncall"), text("with Pat Lee"), text("+15550172"), 1, true},
        {text("203"), text("Dana Okafor"), text("dnd"), text("back at 2"), text("+15550173"), 0, false},
        {text("204"), text("Eli Novak"), text("offline"), QString(), text("+15550174"), 3, std::nullopt},
    };
    m_queues = {{text("600"), text("Sales queue")}, {text("601"), text("Support queue")}};

    auto call = [opened](const char* id, const char* caller, const char* number, const char* forWhom,
                    int secondsAgo) {
        kit::Console::Call shown;
        shown.id = text(id);
        shown.caller = text(caller);
        shown.number = text(number);
        shown.forWhom = text(forWhom);
        shown.since = opened.addSecs(-secondsAgo);
        return shown;
    };
    // The seeded calls take ids c1 to c4. The parked one holds slot 701, so while it stays parked,
    // freeSlot gives new parks 702 and up.
    Call ringing {Stage::ringing, call("c1", "Harbour Freight", "+15550100", "Reception", 12), std::nullopt};
    ringing.shown.ringingMe = true;
    Call sales {Stage::ringing, call("c2", "Jordan Reyes", "+15550104", "Sales queue", 40), std::nullopt};
    sales.shown.ringingMe = false;
    Call talking {Stage::talking, call("c3", "Pat Lee", "+15550101", "Casey Patel", 95), std::nullopt};
    talking.shown.held = false;
    Call parked {Stage::parked, call("c4", "Sam Ortiz", "+15550102", "Blair Chen", 300), std::nullopt};
    parked.shown.slot = text("701");
    parked.shown.recallAt = opened.addSecs(60);
    parked.shown.detail = text("asked for accounts");
    m_calls = {ringing, sales, talking, parked};

    m_contacts = {
        {text("k1"), text("Harbour Freight"), text("+15550100"), text("deliveries, dock 3")},
        {text("k2"), text("Pat Lee"), text("+15550101"), text("accountant")},
        {text("k3"), text("Sam Ortiz"), text("+15550102"), QString()},
        {text("k4"), QString::fromUtf8("Ren\u00e9e Fournier"), text("+15550103"), text("landlord")},
    };

    // The user's own mailbox is named after the user. console() relies on this to count only the
    // user's unheard messages.
    const QString ownBox = m_me.name;
    const QString shared = text("Sales");
    m_messages = {
        {text("m1"), text("Pat Lee"), text("+15550101"), opened.addSecs(-3600), 4, false, false, ownBox,
            false, false},
        {text("m2"), text("Harbour Freight"), text("+15550100"), opened.addSecs(-7200), 6, false, true,
            shared, true, false},
        {text("m3"), text("Sam Ortiz"), text("+15550102"), opened.addDays(-1), 3, true, false, ownBox, false,
            false},
        {text("m4"), text("Jordan Reyes"), text("+15550104"), opened.addDays(-2), 5, true, true, shared,
            false, true},
    };

    m_alerts = {
        {text("a1"), text("outage"), text("Trunk 2 is down"), text("Outside calls may fail. We are on it."),
            true, opened.addSecs(-900), false},
        {text("a2"), text("notice"), text("New hold music"), text("The hold music changes on Monday."), false,
            opened.addDays(-1), false},
        {text("a3"), text("notice"), text("Office closed on Friday"),
            text("Calls go to the answering service."), false, opened.addDays(-3), true},
    };
}

// Devices

const Office::Device* Office::device(const QString& deviceId) const
{
    const auto it = m_devices.constFind(deviceId);
    // Gives nullptr for a device the office has never heard of; nothing is created.
    return it == m_devices.cend() ? nullptr : &it.value();
}

Office::Device& Office::deviceFor(const QString& deviceId)
{
    auto it = m_devices.find(deviceId);
    // An unknown device gets an empty entry on first mention, so every registration call works for
    // a new device.
    if (it == m_devices.end())
        it = m_devices.insert(deviceId, Device());
    return it.value();
}

// The user's own call

QString Office::beginCall(const QString& caller, const QString& number)
{
    // The refusal comes before callForMe runs, so a busy refusal uses up no call id.
    refuseWhileOnACall();
    Call call = callForMe(Stage::talking, caller, number);
    call.shown.held = false;
    call.shown.mine = true;
    m_calls.append(call);
    return call.shown.id;
}

QString Office::ringMe(const QString& caller, const QString& number)
{
    // Unlike beginCall, ringing the user is allowed even while the user is on a call.
    Call call = callForMe(Stage::ringing, caller, number);
    call.shown.ringingMe = true;
    m_calls.append(call);
    return call.shown.id;
}

void Office::answerRinging(const QString& callId)
{
    // callById throws 404 for an unknown id. A known call that is not ringing gets a 409 instead.
    Call& call = callById(callId);
    if (call.stage != Stage::ringing)
        throw Refusal(409, text("not_ringing"), text("That call isn't ringing any more."));
    takeCall(call);
    // The start time is reset after takeCall, so talking time counts from the answer rather than
    // from the first ring.
    call.shown.since = m_now();
}

void Office::endCall()
{
    // This removes the user's talking call and does nothing when there is none. No callback is
    // called here.
    m_calls.removeIf(
        [](const Call& call) { return call.stage == Stage::talking && call.shown.mine == true; });
}

// Profile, voice and device registrations

kit::Me Office::me(const kit::Me::Device& device) const
{
    return {
        .user = {text("u200"), text("amorgan"), m_me.name, text("operator")},
        .extension = {text("x200"), m_me.number, m_me.name},
        .device = device,
        .console = m_consoleOffered,
    };
}

// Each request issues a new token for the user's own number, with a lifetime of 600.
kit::VoiceToken Office::voiceToken(VoiceTokenBook& voiceTokens) const
{
    const QString sipUser = m_me.number;
    return {text("zuzida"), voiceTokens.issue(sipUser, voiceTokenLifetime), sipUser, voiceTokenLifetime};
}

void Office::setPresence(const QString& deviceId, const QString& phone,
    const std::optional<QString>& appVersion, const std::optional<QString>& model)
{
    // Anything but "ready" or "off" is refused before the device entry is created.
    if (phone != QLatin1String("ready") && phone != QLatin1String("off"))
        throw badRequest(text("The phone state must be \"ready\" or \"off\"."));
    Device& device = deviceFor(deviceId);
    device.phoneReady = phone == QLatin1String("ready");
    // The optional values overwrite earlier ones, so leaving them out clears what the device
    // reported before.
    device.appVersion = appVersion;
    device.model = model;
}

namespace {
void checkEnvironment(const QString& environment)
{
    if (environment != QLatin1String("sandbox") && environment != QLatin1String("production"))
        throw badRequest(text("The push environment must be \"sandbox\" or \"production\"."));
}
} // namespace

void Office::registerPush(const QString& deviceId, const QString& token, const QString& environment)
{
    // The environment is checked first, so a refused request leaves no device entry behind.
    checkEnvironment(environment);
    Device& device = deviceFor(deviceId);
    device.pushToken = token;
    device.pushEnvironment = environment;
}

void Office::unregisterPush(const QString& deviceId)
{
    Device& device = deviceFor(deviceId);
    device.pushToken.reset();
    device.pushEnvironment.reset();
}

void Office::registerAlertPush(
    const QString& deviceId, const QString& token, const QString& environment, const QByteArray& key)
{
    checkEnvironment(environment);
    // The key must be exactly 32 bytes; 31 or 33 bytes are refused with 422.
    if (key.size() != 32)
        throw badRequest(text("The alert key must be 32 bytes."));
    Device& device = deviceFor(deviceId);
    device.alertPushToken = token;
    device.alertPushEnvironment = environment;
    device.alertKey = key;
}

void Office::unregisterAlertPush(const QString& deviceId)
{
    Device& device = deviceFor(deviceId);
    device.alertPushToken.reset();
    device.alertPushEnvironment.reset();
    device.alertKey.clear();
}

// Alerts

kit::AlertList Office::alerts() const
{
    const auto unseen = std::count_if(
        m_alerts.cbegin(), m_alerts.cend(), [](const kit::AlertList::Item& item) { return !item.seen; });
    return {m_alerts, static_cast<qint64>(unseen)};
}

void Office::markAlertsSeen()
{
    for (kit::AlertList::Item& item : m_alerts)
        item.seen = true;
}

void Office::deleteAlert(const QString& id)
{
    // removeIf returns the number of alerts removed, and zero means the id matched nothing.
    if (m_alerts.removeIf([&id](const kit::AlertList::Item& item) { return item.id == id; }) == 0)
        throw notFound(text("That alert is no longer there."));
}

// Incoming calls

kit::IncomingCall Office::incomingCall(const QString& id) const
{
    const qsizetype index = callIndex(id);
    if (index < 0)
        throw notFound(text("That call is no longer there."));
    const Call* call = &m_calls.at(index);
    // The state is ended unless the call is ringing the user, or unless it is the user's own
    // talking call. A parked call, or one handed to a colleague, therefore reads as ended.
    kit::IncomingCall::State state = kit::IncomingCall::State::ended;
    if (call->stage == Stage::ringing && call->shown.ringingMe == true)
        state = kit::IncomingCall::State::ringing;
    else if (call->stage == Stage::talking && call->shown.mine == true)
        state = kit::IncomingCall::State::answered;
    return {id, state, kit::IncomingCall::Caller {call->shown.number, call->shown.caller}};
}

void Office::deleteIncomingCall(const QString& id)
{
    // The device turned the call down: it stops ringing the user and goes on ringing elsewhere.
    Call& call = callById(id);
    // A call that is already talking or parked is left unchanged.
    if (call.stage == Stage::ringing)
        call.shown.ringingMe = false;
}

// The user's current call

qsizetype Office::ownCallIndex() const
{
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        const Call& call = m_calls.at(i);
        // Only the first match is returned. This lookup is what defines which call is the user's
        // current call.
        if (call.stage == Stage::talking && call.shown.mine == true)
            return i;
    }
    return -1;
}

Office::Call& Office::ownCall()
{
    const qsizetype index = ownCallIndex();
    if (index < 0)
        throw Refusal(409, text("no_call"), text("You're not on a call."));
    return m_calls[index];
}

void Office::refuseWhileOnACall() const
{
    if (ownCallIndex() >= 0)
        throw Refusal(409, text("busy"), text("You're already on a call."));
}

kit::CallStatus Office::statusOf(const Call& call) const
{
    const QString& id = call.shown.id;
    // The order of the checks decides the state: parked comes first, then a transfer in progress
    // (consulting), then held, and otherwise talking.
    if (call.stage == Stage::parked)
        return kit::CallStatus(id, kit::CallStatus::State::parked, false, std::nullopt, call.shown.slot);
    if (call.transfer)
        return kit::CallStatus(id, kit::CallStatus::State::consulting, false, call.transfer);
    if (call.shown.held == true)
        return kit::CallStatus(id, kit::CallStatus::State::held, true);
    return kit::CallStatus(id, kit::CallStatus::State::talking, false);
}

std::optional<kit::CallStatus> Office::currentCall() const
{
    const qsizetype index = ownCallIndex();
    if (index < 0)
        return std::nullopt;
    return statusOf(m_calls.at(index));
}

void Office::refuseWhileConsulting(const Call& call)
{
    // Hold, park and transfer all share this 409 while a warm transfer is open.
    if (call.transfer)
        throw Refusal(409, text("consulting"), text("Finish the transfer first."));
}

kit::CallStatus Office::setHeld(bool held)
{
    // ownCall throws 409 when the user has no call, before anything changes.
    Call& call = ownCall();
    refuseWhileConsulting(call);
    call.shown.held = held;
    return statusOf(call);
}

kit::CallStatus Office::hold()
{
    return setHeld(true);
}

kit::CallStatus Office::unhold()
{
    return setHeld(false);
}

kit::CallStatus Office::park()
{
    Call& call = ownCall();
    parkCall(call);
    return statusOf(call);
}

bool Office::isOwnTalking(const Call& call)
{
    return call.stage == Stage::talking && call.shown.mine == true;
}

void Office::ownCallLeft(const Call& call)
{
    if (m_ownCallLeft)
        m_ownCallLeft(call.shown.id);
}

void Office::ownCallArrived(const Call& call)
{
    if (m_ownCallArrived)
        m_ownCallArrived(call.shown);
}

void Office::parkCall(Call& call)
{
    // Parking twice gets a 409, and so does parking during a warm transfer.
    if (call.stage == Stage::parked)
        throw Refusal(409, text("parked"), text("That call is already parked."));
    refuseWhileConsulting(call);
    // This is read before the stage changes, because afterwards isOwnTalking would always be
    // false.
    const bool wasOwn = isOwnTalking(call);
    call.stage = Stage::parked;
    call.shown.mine = false;
    // The fields for ringing and hold are cleared, so a parked call shows only its slot and recall
    // time.
    call.shown.ringingMe.reset();
    call.shown.held.reset();
    call.shown.slot = freeSlot();
    call.shown.recallAt = m_now().addSecs(parkRecallSeconds);
    if (wasOwn)
        ownCallLeft(call);
}

void Office::takeCall(Call& call)
{
    // The busy check comes first, so a refusal leaves the call untouched.
    refuseWhileOnACall();
    call.stage = Stage::talking;
    call.shown.forWhom = m_me.name;
    call.shown.ringingMe.reset();
    call.shown.slot.reset();
    call.shown.recallAt.reset();
    call.shown.held = false;
    call.shown.mine = true;
}

kit::CallStatus Office::transfer(const QString& target, const QString& mode)
{
    // The input is checked before the call is looked up, so a bad target or mode gets 422 even
    // when the user has no call.
    if (target.isEmpty())
        throw badRequest(text("Choose whom to transfer the call to."));
    if (mode != QLatin1String("warm") && mode != QLatin1String("blind"))
        throw badRequest(text("The transfer mode must be \"warm\" or \"blind\"."));
    Call& call = ownCall();
    refuseWhileConsulting(call);
    if (mode == QLatin1String("blind")) {
        // The result is built before handOver, because handOver clears the call's transfer.
        const kit::CallStatus::Transfer done {target, true};
        handOver(call, target);
        return kit::CallStatus(call.shown.id, kit::CallStatus::State::other, false, done);
    }
    // The caller waits while the target is asked; colleagues at their desks answer at once.
    const auto member = std::find_if(m_staff.cbegin(), m_staff.cend(),
        [&target](const Member& member) { return member.number == target; });
    // The target answers only when it is a colleague whose state is "available". Queue numbers and
    // unknown numbers never answer.
    const bool answers = member != m_staff.cend() && member->kind == QLatin1String("available");
    // The caller is held during consulting. statusOf then reports consulting, because the transfer
    // is set.
    call.shown.held = true;
    call.transfer = kit::CallStatus::Transfer {target, answers};
    return statusOf(call);
}

kit::CallStatus Office::completeTransfer()
{
    Call& call = ownCall();
    if (!call.transfer)
        throw Refusal(409, text("no_transfer"), text("There is no transfer to complete."));
    // The target is copied out first, because handOver resets the transfer.
    const kit::CallStatus::Transfer done {call.transfer->target, true};
    handOver(call, done.target);
    return kit::CallStatus(call.shown.id, kit::CallStatus::State::other, false, done);
}

kit::CallStatus Office::cancelTransfer()
{
    Call& call = ownCall();
    if (!call.transfer)
        throw Refusal(409, text("no_transfer"), text("There is no transfer to cancel."));
    call.transfer.reset();
    call.shown.held = false;
    return statusOf(call);
}

void Office::handOver(Call& call, const QString& number)
{
    const bool wasOwn = isOwnTalking(call);
    call.transfer.reset();
    // The new owner's name is a colleague's name or a queue's label. An unknown number shows as
    // the number itself.
    call.shown.forWhom = nameOf(number);
    call.shown.mine = false;
    call.shown.ringingMe.reset();
    call.shown.slot.reset();
    call.shown.recallAt.reset();
    // A ringing call stays ringing for its new target. A talking or parked call becomes talking
    // and not held there.
    if (call.stage != Stage::ringing) {
        call.stage = Stage::talking;
        call.shown.held = false;
    }
    if (wasOwn)
        ownCallLeft(call);
}

// The console

kit::Console Office::console() const
{
    // Without the console the request gets 403.
    if (!m_consoleOffered)
        throw Refusal(403, text("no_console"), text("The console isn't available to you."));

    kit::Console console;
    const bool hasPhone = std::any_of(
        m_devices.cbegin(), m_devices.cend(), [](const Device& device) { return device.phoneReady; });
    console.mine = {m_me.number, m_me.name, hasPhone};
    for (const Call& call : m_calls) {
        switch (call.stage) {
        case Stage::ringing:
            console.ringing.append(call.shown);
            break;
        case Stage::talking:
            console.talking.append(call.shown);
            break;
        case Stage::parked:
            console.parked.append(call.shown);
            break;
        }
    }

    const qsizetype ownIndex = ownCallIndex();
    const Call* own = ownIndex < 0 ? nullptr : &m_calls.at(ownIndex);
    QString myKind = text("available");
    if (own)
        myKind = own->shown.held == true ? text("held") : text("oncall");
    const auto unheard = std::count_if(
        m_messages.cbegin(), m_messages.cend(), [this](const kit::Voicemail::Message& message) {
            // Only the user's own box is counted. For the seed data that is one message, because
            // the other unheard message is in the shared box.
            return !message.heard && message.box == m_me.name;
        });
    console.people.append({m_me.number, m_me.name, myKind, own ? own->shown.caller : QString(),
        static_cast<qint64>(unheard), true, hasPhone});
    for (const Member& member : m_staff) {
        console.people.append(
            {member.number, member.name, member.kind, member.detail, member.newMessages, false, member.app});
        console.targets.append({member.number, member.name});
    }
    // The transfer targets list the colleagues first and then the queues.
    console.targets.append(m_queues);
    return console;
}

void Office::consoleAction(
    kit::ConsoleAction action, const QString& callId, const std::optional<QString>& ext)
{
    if (!m_consoleOffered)
        throw Refusal(403, text("no_console"), text("The console isn't available to you."));
    // The call is looked up before the switch, so an unknown id gets 404 for every action.
    Call& call = callById(callId);
    switch (action) {
    case kit::ConsoleAction::answer:
        answerRinging(callId);
        // Arrival is reported only after answerRinging succeeds. Its refusals skip the callback.
        ownCallArrived(callById(callId));
        break;
    case kit::ConsoleAction::park:
        parkCall(call);
        break;
    case kit::ConsoleAction::transfer:
        if (!ext || ext->isEmpty())
            throw badRequest(text("Choose where to send the call."));
        // A call in a warm transfer cannot be sent elsewhere from the console.
        refuseWhileConsulting(call);
        handOver(call, *ext);
        break;
    case kit::ConsoleAction::retrieve:
        if (call.stage != Stage::parked)
            throw Refusal(409, text("not_parked"), text("That call isn't parked any more."));
        // With an extension the parked call is sent on there; without, it comes to the user.
        if (ext && !ext->isEmpty()) {
            handOver(call, *ext);
        } else {
            takeCall(call);
            // takeCall throws when the user is busy, so arrival is not reported in that case.
            ownCallArrived(call);
        }
        break;
    }
}

void Office::pickUpElsewhere(const QString& callId, const QString& number)
{
    Call& call = callById(callId);
    if (call.stage != Stage::ringing)
        throw Refusal(409, text("not_ringing"), text("That call isn't ringing any more."));
    // handOver leaves a ringing call ringing, so the stage is set to talking afterwards, and its
    // start time is reset to now.
    handOver(call, number);
    call.stage = Stage::talking;
    call.shown.held = false;
    call.shown.since = m_now();
}

QString Office::nameOf(const QString& number) const
{
    for (const Member& member : m_staff) {
        if (member.number == number)
            return member.name;
    }
    for (const kit::Console::Target& queue : m_queues) {
        if (queue.number == number)
            return queue.label;
    }
    return number;
}

QString Office::freeSlot() const
{
    // The lowest free slot from 701 up is used: with 701 taken, 702 comes next. The loop ends
    // because there are only finitely many calls.
    for (int slot = 701;; ++slot) {
        const QString name = QString::number(slot);
        const bool taken = std::any_of(m_calls.cbegin(), m_calls.cend(),
            [&name](const Call& call) { return call.stage == Stage::parked && call.shown.slot == name; });
        if (!taken)
            return name;
    }
}

qsizetype Office::callIndex(const QString& id) const
{
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        if (m_calls.at(i).shown.id == id)
            return i;
    }
    return -1;
}

Office::Call& Office::callById(const QString& id)
{
    const qsizetype index = callIndex(id);
    if (index < 0)
        throw notFound(text("That call is no longer there."));
    return m_calls[index];
}

QString Office::newCallId()
{
    // The counter is incremented after use, so each new call gets the next number.
    return QStringLiteral("c%1").arg(m_nextCall++);
}

Office::Call Office::callForMe(Stage stage, const QString& caller, const QString& number)
{
    Call call;
    call.stage = stage;
    call.shown.id = newCallId();
    call.shown.caller = caller;
    call.shown.number = number;
    call.shown.forWhom = m_me.name;
    call.shown.since = m_now();
    return call;
}

// The phonebook

kit::Phonebook Office::phonebook() const
{
    kit::Phonebook phonebook;
    phonebook.contacts = m_contacts;
    // The user's own entry comes first, ahead of the colleagues.
    phonebook.staff.append({m_me.name, m_me.number, m_me.mobile});
    for (const Member& member : m_staff)
        phonebook.staff.append({member.name, member.number, member.mobile});
    return phonebook;
}

// Voicemail

kit::Voicemail Office::voicemail() const
{
    // Unlike the count in console(), this count includes the shared boxes. The seed data gives two
    // unheard messages.
    const auto unheard = std::count_if(m_messages.cbegin(), m_messages.cend(),
        [](const kit::Voicemail::Message& message) { return !message.heard; });
    return {m_messages, static_cast<qint64>(unheard), true};
}

qsizetype Office::messageIndex(const QString& id) const
{
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages.at(i).id == id)
            return i;
    }
    // Unlike callIndex, a missing id throws 404 here instead of returning -1.
    throw notFound(text("That message is no longer there."));
}

kit::Voicemail::Message& Office::messageById(const QString& id)
{
    return m_messages[messageIndex(id)];
}

QByteArray Office::voicemailAudio(const QString& id) const
{
    const kit::Voicemail::Message& message = m_messages.at(messageIndex(id));
    // Each caller gets a pitch of their own, so that messages sound apart.
    const double frequency = 330.0 + 40.0 * (qHash(message.fromNumber) % 8);
    return toneWav(static_cast<int>(message.seconds), frequency);
}

void Office::setHeard(const QString& id, bool heard)
{
    messageById(id).heard = heard;
}

void Office::setClaimed(const QString& id, bool claimed, bool confirm)
{
    kit::Voicemail::Message& message = messageById(id);
    if (!message.shared)
        throw Refusal(409, text("not_shared"), text("Only messages in a shared mailbox can be claimed."));
    // Confirmation is needed only when claiming a message that is not yet claimed. Claiming again,
    // or releasing a claim, happens at once.
    if (claimed && !message.claimedByMe && !confirm) {
        throw Refusal(409, text("confirm"),
            QStringLiteral(
                "Claim this message? Everyone on the %1 mailbox will see that you're dealing with it.")
                .arg(message.box));
    }
    message.claimedByMe = claimed;
}

void Office::deleteMessage(const QString& id, bool confirm)
{
    const qsizetype index = messageIndex(id);
    const kit::Voicemail::Message& message = m_messages.at(index);
    // Deleting from a shared box needs confirmation; a message in the user's own box goes at once.
    if (message.shared && !confirm) {
        throw Refusal(409, text("confirm"),
            QStringLiteral("Delete this message from the shared %1 mailbox? It goes for everyone.")
                .arg(message.box));
    }
    m_messages.removeAt(index);
}

void Office::blockCaller(const QString& id)
{
    const QString number = messageById(id).fromNumber;
    // Blocking a number that is already blocked changes nothing, so the list holds no duplicates.
    if (!m_blocked.contains(number))
        m_blocked.append(number);
}
