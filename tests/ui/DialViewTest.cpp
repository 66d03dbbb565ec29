// The dial screen: names looked up in the phonebook, numbers dialled with the chosen entry's name, the
// Call and delete keys, and what the pad appends.
#include "OfficeServers.h"
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/DialView.h"
#include "Corvane/ui/PhonebookRow.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using corvane::ui::CallKey;
using corvane::ui::DialView;

namespace {

// DialScreen wraps one DialView, sized, shown and made active, and finds its parts by object name.
// The field, call and erase accessors dereference findChild without a check, so a renamed child
// crashes the test instead of failing it.
struct DialScreen {
    explicit DialScreen(corvane::AppModel& model)
        : view(model)
    {
        view.resize(412, 560);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    QLineEdit& field() { return *view.findChild<QLineEdit*>(QStringLiteral("number")); }
    CallKey& call() { return *view.findChild<CallKey*>(QStringLiteral("call")); }
    QAbstractButton& erase() { return *view.findChild<QAbstractButton*>(QStringLiteral("delete")); }
    // Returns false both when no child has that name and when it is hidden, so
    // EXPECT_FALSE(shown(...)) also passes for a misspelled name.
    bool shown(const char* name) const
    {
        const auto* widget = view.findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }
    // Finds a key by the text it shows and returns the first CallKey whose text matches, or
    // nullptr when none does. Callers click the result without checking it.
    CallKey* key(const QString& text)
    {
        for (CallKey* candidate : view.findChildren<CallKey*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    // Collects the entries of the visible PhonebookRow children in findChildren order, which the
    // tests compare against the order search returns. Hidden rows are skipped.
    QList<kit::Phonebook::Entry> rows() const
    {
        QList<kit::Phonebook::Entry> entries;
        for (const auto* row : view.findChildren<corvane::ui::PhonebookRow*>()) {
            if (row->isVisible())
                entries.append(row->entry());
        }
        return entries;
    }
    // Clears the field first, so each call replaces the text rather than appending to it.
    // keyClicks then types one key per character, as a user would.
    void type(const QString& text)
    {
        field().clear();
        QTest::keyClicks(&field(), text);
    }

    DialView view;
};

} // namespace

class DialOnSimulator : public ShellOnSimulator {
protected:
    // Waits for both the phonebook and the console, since the tests search the phonebook and rank
    // matches against the console's entries.
    void SetUp() override
    {
        ShellOnSimulator::SetUp();
        linkReady();
        ASSERT_TRUE(waitFor([this]() { return model->directory().phonebook() && model->board().console(); }));
    }
};

TEST_F(DialOnSimulator, NameShowsUpToSixMatchesAndReturnPicksThenDialsTheFirst)
{
    DialScreen screen(*model);
    EXPECT_FALSE(screen.shown("matches"));
    EXPECT_TRUE(screen.shown("pad"));

    // A phonebook with more Maras than the list has room for.
    kit::Phonebook crowded = *model->directory().phonebook();
    // Eight entries, Mara 1 to Mara 8 with numbers +15550201 to +15550208, are more than the six
    // rows the list shows.
    for (int i = 1; i <= 8; ++i)
        crowded.contacts.append({QStringLiteral("x%1").arg(i), QStringLiteral("Mara %1").arg(i),
            QStringLiteral("+1555020%1").arg(i), QString()});
    // The failure hook answers the phonebook GET with status 200 and the crowded phonebook's JSON.
    // The refresh and wait then make the model hold exactly that phonebook.
    pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("phonebook"),
        {200, QJsonDocument(crowded.toJson()).toJson(QJsonDocument::Compact), -1});
    model->directory().refresh();
    ASSERT_TRUE(waitFor([this, &crowded]() { return model->directory().phonebook() == crowded; }));

    screen.type("mara");
    EXPECT_TRUE(screen.shown("matches"));
    EXPECT_FALSE(screen.shown("pad"));
    // With a limit of 50, search returns all eight Maras. The screen must show only the first six,
    // in the same order.
    const QList<kit::Phonebook::Entry> best
        = crowded.search("mara", corvane::Directory::entries(*model->board().console()), 50);
    ASSERT_EQ(best.size(), 8);
    EXPECT_EQ(screen.rows(), best.mid(0, 6));

    // "Ren" narrows the list to one entry. Return then picks it: the field gets its number, its
    // name and detail show, the pad returns, and no call is placed.
    screen.type("Ren");
    ASSERT_EQ(screen.rows().size(), 1);
    QTest::keyClick(&screen.field(), Qt::Key_Return);
    EXPECT_EQ(screen.field().text(), QStringLiteral("+15550103"));
    ASSERT_TRUE(screen.view.chosen());
    EXPECT_EQ(screen.view.findChild<QLabel*>(QStringLiteral("chosenName"))->text(),
        QString::fromUtf8("Ren\u00e9e Fournier"));
    EXPECT_EQ(
        screen.view.findChild<QLabel*>(QStringLiteral("chosenDetail"))->text(), QStringLiteral("landlord"));
    EXPECT_TRUE(screen.shown("pad"));
    EXPECT_FALSE(model->phone().call());
    // The field has the focus again a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&screen]() { return screen.field().hasFocus(); }));

    // A second Return, now with an entry chosen, dials its number under its name. It then empties
    // the field and drops the chosen entry.
    QTest::keyClick(&screen.field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([this]() { return model->phone().call().has_value(); }));
    EXPECT_EQ(model->phone().call()->number, QStringLiteral("+15550103"));
    EXPECT_EQ(model->phone().call()->name, QString::fromUtf8("Ren\u00e9e Fournier"));
    EXPECT_TRUE(screen.field().text().isEmpty());
    EXPECT_FALSE(screen.shown("chosen"));
}

TEST_F(DialOnSimulator, NameWithoutMatchSaysSoAndReturnDoesNothing)
{
    DialScreen screen(*model);
    screen.type("Zz");
    EXPECT_TRUE(screen.shown("noMatch"));
    EXPECT_EQ(screen.view.findChild<QLabel*>(QStringLiteral("noMatch"))->text(),
        QStringLiteral("No one by that name in the phonebook."));
    EXPECT_TRUE(screen.rows().isEmpty());
    QTest::keyClick(&screen.field(), Qt::Key_Return);
    EXPECT_EQ(screen.field().text(), QStringLiteral("Zz"));
    EXPECT_FALSE(model->phone().call());
}

TEST_F(DialOnSimulator, CallIsOfferedForANumberOnAReadyLineOnly)
{
    DialScreen screen(*model);
    // Text made only of whitespace leaves Call disabled. Any other text enables it, including
    // embedded spaces, star, hash, plus and parentheses.
    const struct {
        QString text;
        bool canCall;
    } cases[]
        = {{"", false}, {"   ", false}, {"\t", false}, {"12 34", true}, {"*72#", true}, {"+1 (555)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        screen.type(c.text);
        EXPECT_EQ(screen.call().isEnabled(), c.canCall);
    }

    // Spaces only: Return still asks the phone (which places nothing) and empties the field.
    screen.type("   ");
    QTest::keyClick(&screen.field(), Qt::Key_Return);
    EXPECT_TRUE(screen.field().text().isEmpty());
    EXPECT_FALSE(model->phone().call());

    // A typed number goes with no name.
    screen.type("201");
    // No entry was chosen, so the call goes out with an empty name.
    QTest::mouseClick(&screen.call(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this]() { return model->phone().call().has_value(); }));
    EXPECT_EQ(model->phone().call()->name, QString());
}

TEST_F(DialOnSimulator, ChosenEntryGoesWhenTheNumberChanges)
{
    DialScreen screen(*model);
    const kit::Phonebook::Entry entry = model->directory().phonebook()->contactEntries().constFirst();
    // choose sets the entry directly. A pad key appends to its number, and any change to the
    // number drops the chosen entry.
    screen.view.choose(entry);
    EXPECT_TRUE(screen.shown("chosen"));
    QTest::mouseClick(screen.key("1"), Qt::LeftButton);
    EXPECT_EQ(screen.field().text(), entry.number + "1");
    EXPECT_FALSE(screen.shown("chosen"));
    // Deleting back to the entry's number does not bring it back.
    QTest::mouseClick(&screen.erase(), Qt::LeftButton);
    EXPECT_EQ(screen.field().text(), entry.number);
    EXPECT_FALSE(screen.shown("chosen"));
}

TEST(DialViewTest, PadAppendsWhatItShowsAndDeleteTakesOneCharacter)
{
    // This model has an unreachable client and a quiet phone, so the line is never ready. Call
    // therefore stays disabled whatever the field holds.
    corvane::AppModel model(unreachableClient(), std::make_shared<FakeNotifier>(), quietPhone());
    DialScreen screen(model);
    // Delete is disabled while the field is empty.
    EXPECT_FALSE(screen.erase().isEnabled());
    for (const QString& key : {QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")})
        QTest::mouseClick(screen.key(key), Qt::LeftButton);
    EXPECT_EQ(screen.field().text(), QStringLiteral("*0#"));
    // The star key shows "*" but is named "Star" for accessibility.
    EXPECT_EQ(screen.key("*")->accessibleName(), QStringLiteral("Star"));
    // The line is off: no Call.
    EXPECT_FALSE(screen.call().isEnabled());

    // Delete removes one whole character as the user sees it, not one UTF-16 unit. For example,
    // the flag case is 1 plus four code units (two surrogate pairs), and one click removes all
    // four.
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {"12", "1"},
        {"1", ""},
        // e and a combining accent are one character.
        {QString::fromUtf8("1e\u0301"), "1"},
        // So is a flag of two regional indicators.
        {QString::fromUtf8("1\U0001F1EB\U0001F1F7"), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        screen.field().setText(c.before);
        QTest::mouseClick(&screen.erase(), Qt::LeftButton);
        EXPECT_EQ(screen.field().text(), c.after);
    }
    // Deleting the last character empties the field, which disables Delete again.
    screen.field().setText("7");
    QTest::mouseClick(&screen.erase(), Qt::LeftButton);
    EXPECT_FALSE(screen.erase().isEnabled());
}

TEST_F(DialOnSimulator, DialScreenLooksRightInLightAndDark)
{
    // Each palette gets fresh views inside its PaletteScope. setNumber("a") brings up the match
    // list, and choosing the first contact shows the chosen panel; each is grabbed at 412 by 420
    // under its own name.
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        DialView typing(*model);
        typing.setNumber("a");
        EXPECT_TRUE(grabSettled(typing, {412, 420}, dark ? "dial-matches-dark" : "dial-matches-light"));
        DialView chosen(*model);
        chosen.choose(model->directory().phonebook()->contactEntries().constFirst());
        EXPECT_TRUE(grabSettled(chosen, {412, 420}, dark ? "dial-chosen-dark" : "dial-chosen-light"));
    }
}
