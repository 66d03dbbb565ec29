// Text from the server in the window: every field the server sends that the window shows is filled with
// markup and an ampersand, and every label, tooltip, button and menu item of every window on screen is
// walked: each must show the server's characters as they came, never read them as markup or as a
// keyboard mnemonic.
#include "Screens.h"
#include "WindowFixture.h"

#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/PhonebookButton.h"
#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/VoicemailView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

const QString marker = QStringLiteral("<b>");

// A server's text turned into markup with an ampersand in it.
QString marked(const QString& text)
{
    return marker + text + QStringLiteral("</b> & <i>co</i>");
}

// `value` with each text under one of `keys` (compared without case or underscores) marked.
QJsonValue markedFields(const QJsonValue& value, const QStringList& keys)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& each : value.toArray())
            array.append(markedFields(each, keys));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key().toLower().remove(QLatin1Char('_'));
        if (it.value().isString() && keys.contains(key))
            it.value() = marked(it.value().toString());
        else
            it.value() = markedFields(it.value(), keys);
    }
    return object;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray refusal(const QString& detail)
{
    return compact({{"code", "refused"}, {"detail", detail}});
}

// A button or menu text shows an ampersand only when it is doubled.
bool ampersandsEscaped(QString text)
{
    return !text.remove(QStringLiteral("&&")).contains(QLatin1Char('&'));
}

class ServerTextInTheWindow : public WindowFixture {
protected:
    // The server's replies with every shown text marked, for the rest of the test.
    void SetUp() override
    {
        WindowFixture::SetUp();
        const kit::Me::Device device {
            QStringLiteral("dev-1"), QStringLiteral("linux"), QStringLiteral("Desk")};
        // As once the phone's presence has come: the console offers Answer.
        kit::Console console = office.console();
        console.mine.hasPhone = true;
        const struct {
            const char* route;
            QJsonObject record;
            QStringList keys;
        } replies[] = {
            {"me", office.me(device).toJson(), {"name", "number", "displayname", "label"}},
            {"console", console.toJson(), {"caller", "number", "for", "detail", "slot", "name", "label"}},
            {"phonebook", office.phonebook().toJson(), {"name", "number", "note", "mobile"}},
            {"voicemail/messages", office.voicemail().toJson(), {"fromname", "fromnumber", "box"}},
        };
        for (const auto& reply : replies)
            pbx.failures().fail(QStringLiteral("GET"), QString::fromLatin1(reply.route),
                {200, compact(markedFields(reply.record, reply.keys).toObject()), -1});
    }

    // Walks every window on screen: the server texts it shows that would be read as markup or as a
    // mnemonic. Each text shown with the marker goes into `seen`.
    QStringList misread()
    {
        QStringList faults;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets.prepend(top);
            for (const QWidget* widget : widgets) {
                if (!widget->isVisibleTo(top))
                    continue;
                if (const auto* label = qobject_cast<const QLabel*>(widget);
                    label && label->text().contains(marker)) {
                    seen.insert(label->text());
                    if (label->textFormat() != Qt::PlainText)
                        faults.append(QStringLiteral("label ") + label->text());
                }
                if (widget->toolTip().contains(marker))
                    faults.append(QStringLiteral("tooltip ") + widget->toolTip());
                if (widget->toolTip().contains(marker.toHtmlEscaped()))
                    seen.insert(widget->toolTip());
                if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
                    button && button->text().contains(marker)) {
                    seen.insert(button->text());
                    if (!ampersandsEscaped(button->text()))
                        faults.append(QStringLiteral("button ") + button->text());
                }
            }
            for (const QMenu* menu : top->findChildren<QMenu*>()) {
                for (const QAction* action : menu->actions()) {
                    if (!action->text().contains(marker))
                        continue;
                    seen.insert(action->text());
                    if (!ampersandsEscaped(action->text()))
                        faults.append(QStringLiteral("menu item ") + action->text());
                }
            }
        }
        return faults;
    }

    // Whether a text shown with the marker holds `text`, marked.
    bool wasSeen(const QString& text) const
    {
        const QString shown = marked(text);
        return std::any_of(seen.cbegin(), seen.cend(), [&shown](const QString& each) {
            return each.contains(shown) || each.contains(shown.toHtmlEscaped())
                || QString(each).replace(QStringLiteral("&&"), QStringLiteral("&")).contains(shown);
        });
    }

    QSet<QString> seen;
};

TEST_F(ServerTextInTheWindow, TheOfficeScreensShowTheServersTextAsItCame)
{
    openLinked();
    EXPECT_EQ(misread(), QStringList());

    // The phonebook, and the matches under the field.
    click(numberField());
    press(numberField(), Qt::Key_B, Qt::ControlModifier);
    auto* book = dialScreen().findChild<corvane::ui::PhonebookButton*>();
    ASSERT_TRUE(QTest::qWaitFor([book]() { return book->sheet() && book->sheet()->isVisible(); }));
    EXPECT_EQ(misread(), QStringList());
    book->sheet()->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([book]() { return book->sheet() == nullptr; }));
    type(numberField(), QStringLiteral("ren"));
    EXPECT_EQ(misread(), QStringList());

    // What the server says when it refuses a console action, and the question it asks before a delete.
    pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("console/calls/*/answer"),
        {422, refusal(marked(QStringLiteral("No answering now"))), -1});
    auto* console = linked().findChild<corvane::ui::ConsoleView*>();
    click(button(*console, QStringLiteral("Answer")));
    ASSERT_TRUE(waitFor([this]() { return model->board().problem().has_value(); }));
    pbx.failures().fail(QStringLiteral("DELETE"), QStringLiteral("voicemail/messages/*"),
        {409, compact({{"code", "confirm"}, {"detail", marked(QStringLiteral("Delete from Sales?"))}}), -1});
    auto* voicemail = linked().findChild<corvane::ui::VoicemailView*>();
    choose(*screens::buttonsNamed(*voicemail, QStringLiteral("More")).first(), QStringLiteral("Delete"));
    ASSERT_TRUE(waitFor(
        [voicemail]() { return voicemail->confirmation() && voicemail->confirmation()->isVisible(); }));
    EXPECT_EQ(misread(), QStringList());
    voicemail->confirmation()->reject();

    // The preferences name the extension and this device as the server knows them.
    click(button(linked(), QStringLiteral("Preferences")));
    ASSERT_TRUE(waitFor([this]() { return linked().preferences() && linked().preferences()->isVisible(); }));
    EXPECT_EQ(misread(), QStringList());
    linked().preferences()->close();

    // Every kind of server text reached a screen.
    for (const QString& text :
        {QStringLiteral("Alex Morgan"), QStringLiteral("200"), QStringLiteral("Blair Chen"),
            QStringLiteral("Harbour Freight"), QStringLiteral("Reception"), QStringLiteral("701"),
            QStringLiteral("Sales"), QStringLiteral("landlord"), QStringLiteral("No answering now"),
            QStringLiteral("Delete from Sales?"), QStringLiteral("Desk")})
        EXPECT_TRUE(wasSeen(text)) << text.toStdString() << " was not shown";
}

TEST_F(ServerTextInTheWindow, TheCallScreenShowsTheServersTextAsItCame)
{
    openLinked();
    ringIn(marked(QStringLiteral("Pat Lee")), marked(QStringLiteral("201")));
    ASSERT_TRUE(waitForCall(CallInfo::State::ringing));
    EXPECT_EQ(misread(), QStringList());
    click(button(callScreen(), QStringLiteral("Answer")));
    ASSERT_TRUE(waitForCall(CallInfo::State::active));
    const QString id = QStringLiteral("call-1");

    // The server's refusal of an action, the target of a transfer asked first, and a park slot.
    serverSays(kit::CallStatus(id, kit::CallStatus::State::talking, false));
    pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("calls/current/hold"),
        {422, refusal(marked(QStringLiteral("Hold is off"))), -1});
    click(button(callScreen(), QStringLiteral("Hold")));
    ASSERT_TRUE(waitFor([this]() { return model->phone().callProblem().has_value(); }));
    EXPECT_EQ(misread(), QStringList());
    serverSays(kit::CallStatus(id, kit::CallStatus::State::consulting, false,
        kit::CallStatus::Transfer {marked(QStringLiteral("204")), true}));
    EXPECT_EQ(misread(), QStringList());
    serverSays(kit::CallStatus(
        id, kit::CallStatus::State::parked, false, std::nullopt, marked(QStringLiteral("702"))));
    EXPECT_EQ(misread(), QStringList());

    for (const QString& text : {QStringLiteral("Pat Lee"), QStringLiteral("201"),
             QStringLiteral("Hold is off"), QStringLiteral("204"), QStringLiteral("702")})
        EXPECT_TRUE(wasSeen(text)) << text.toStdString() << " was not shown";
}

} // namespace
