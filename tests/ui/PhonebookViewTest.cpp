// The phonebook sheet against the real phonebook and console models: its sections, the search, the
// ways of picking and leaving, the refresh it asks for, and the dial screen's button that opens it.
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "Screens.h"

#include "Corvane/office/Board.h"
#include "Corvane/office/Directory.h"
#include "Corvane/ui/PhonebookButton.h"
#include "Corvane/ui/PhonebookRow.h"
#include "Corvane/ui/PhonebookView.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Googletest prints a QRect through this in failure messages as width x height at x, y, so a wrong
// placement reads like "420 x 520 at 100, 120".
static void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << " x " << rect.height() << " at " << rect.x() << ", " << rect.y();
}

using corvane::Board;
using corvane::Directory;
using corvane::ui::PhonebookButton;
using corvane::ui::PhonebookRow;
using corvane::ui::PhonebookView;
using kit::Phonebook;

namespace {

// Two contacts, one with a note and one without, and one staff member: enough to fill the Numbers
// and Staff mobile numbers sections and to show a row whose detail is empty.
Phonebook smallPhonebook()
{
    Phonebook phonebook;
    phonebook.contacts = {
        {QStringLiteral("k1"), QStringLiteral("Harbour Freight"), QStringLiteral("+15555550100"),
            QStringLiteral("deliveries")},
        {QStringLiteral("k2"), QStringLiteral("Sam Ortiz"), QStringLiteral("+15550102"), QString()},
    };
    phonebook.staff = {{QStringLiteral("Blair Chen"), QStringLiteral("201"), QStringLiteral("+15550171")}};
    return phonebook;
}

// The console's own extension, 200, is also among its people; the browse test shows that only
// Dana, 203, is listed under Extensions.
kit::Console consoleWithDana()
{
    kit::Console console;
    console.mine = {QStringLiteral("200"), QStringLiteral("Alex Morgan"), true};
    console.people = {
        {QStringLiteral("200"), QStringLiteral("Alex Morgan"), QStringLiteral("available"), QString(), 0,
            true, {}},
        {QStringLiteral("203"), QStringLiteral("Dana Okafor"), QStringLiteral("dnd"), QString(), 0, false,
            {}},
    };
    return console;
}

// The record's JSON, compact, as the scripted server's reply body.
template <typename Record> QByteArray bodyOf(const Record& record)
{
    return QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
}

// The sheet on phonebook and console models fed by a scripted server; what it hands back is kept.
struct Sheet {
    // Both models share this one timer factory.
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    Directory directory {clock};
    Board board {clock};
    ScriptedServer server;
    // Every entry the view hands to its pick callback, in order.
    QList<Phonebook::Entry> chosen;
    // Counts the view's dismissed signals; a pick also dismisses, so it counts there too.
    int dismissals = 0;
    // Null until open() builds it.
    std::unique_ptr<PhonebookView> view;

    // Starts the models on what the server answers (none: that model is not started), then opens the
    // sheet as a window of its own.
    bool open(const std::optional<Phonebook>& phonebook, const std::optional<kit::Console>& console)
    {
        // Waits for the first answered GET, so the sheet is built on loaded data; if it times out,
        // open fails before any view exists.
        if (phonebook) {
            server.answer("GET", QStringLiteral("phonebook"), Reply::ok(bodyOf(*phonebook)));
            directory.start(server.client);
            if (!server.waitForAnswers("GET", QStringLiteral("phonebook"), 1))
                return false;
        }
        if (console) {
            server.answer("GET", QStringLiteral("console"), Reply::ok(bodyOf(*console)));
            board.start(server.client);
            if (!server.waitForAnswers("GET", QStringLiteral("console"), 1))
                return false;
        }
        // Built only after the models have their data, so the first list already holds it.
        view = std::make_unique<PhonebookView>(
            directory, board, [this](const Phonebook::Entry& entry) { chosen.append(entry); });
        QObject::connect(view.get(), &PhonebookView::dismissed, [this]() { ++dismissals; });
        view->show();
        return true;
    }

    // Clearing first makes each query replace the last instead of adding to it; keyClicks types
    // one character at a time, as a user would.
    void type(const QString& text)
    {
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), text);
    }

    // findChildren also returns rows that are hidden inside the view, so only those visible
    // relative to the view count.
    QList<PhonebookRow*> rows() const
    {
        QList<PhonebookRow*> shown;
        for (PhonebookRow* row : view->findChildren<PhonebookRow*>()) {
            if (row->isVisibleTo(view.get()))
                shown.append(row);
        }
        return shown;
    }

    // The section titles, notes and row names of the list, in order.
    QStringList listed() const
    {
        // removeOne takes out just the first equal text, once for each row's detail and once for
        // its number.
        QStringList texts = screens::visibleTexts(*view);
        // The header, and each row's detail and number, are not what these tests look at.
        texts.removeOne(QStringLiteral("Phonebook"));
        for (const PhonebookRow* row : rows()) {
            texts.removeOne(row->entry().detail);
            texts.removeOne(row->entry().number);
        }
        return texts;
    }
};

TEST(PhonebookSheet, BrowsingListsNumbersStaffAndTheOtherExtensions)
{
    Sheet sheet;
    // The own extension, 200, does not appear among the four rows: two contacts, one staff number
    // and Dana.
    ASSERT_TRUE(sheet.open(smallPhonebook(), consoleWithDana()));
    EXPECT_EQ(sheet.listed(),
        QStringList({"Numbers", "Harbour Freight", "Sam Ortiz", "Staff mobile numbers", "Blair Chen",
            "Extensions", "Dana Okafor"}));
    const QList<PhonebookRow*> rows = sheet.rows();
    ASSERT_EQ(rows.size(), 4);
    // The stored number +15555550100 comes back as (555) 555-0100, while the shorter +15550102
    // stays as it was stored.
    EXPECT_EQ(rows.at(0)->entry().number, QStringLiteral("(555) 555-0100"));
    EXPECT_EQ(rows.at(0)->accessibleName(), QStringLiteral("Harbour Freight, deliveries, (555) 555-0100"));
    // A contact without a note: two separators in a row.
    EXPECT_EQ(rows.at(1)->accessibleName(), QStringLiteral("Sam Ortiz, , +15550102"));
    // Staff rows carry the detail Mobile and console rows the detail Extension.
    EXPECT_EQ(rows.at(2)->entry().detail, QStringLiteral("Mobile"));
    EXPECT_EQ(rows.at(3)->entry().detail, QStringLiteral("Extension"));
}

// A phonebook with no contacts and a console with no people give the same note as no started
// models at all; Numbers shows its own note once there are colleagues to list.
TEST(PhonebookSheet, WhatShowsWithLittleOrNothingToList)
{
    const struct {
        const char* what;
        std::optional<Phonebook> phonebook;
        std::optional<kit::Console> console;
        QStringList listed;
    } cases[] = {
        {"nothing at all", std::nullopt, std::nullopt,
            {"The phonebook is empty. An administrator or the office manager adds numbers on the Phonebook "
             "page of "
             "the website."}},
        {"an empty phonebook, a console of one", Phonebook(), kit::Console(),
            {"The phonebook is empty. An administrator or the office manager adds numbers on the Phonebook "
             "page of "
             "the website."}},
        {"colleagues only", std::nullopt, consoleWithDana(),
            {"Numbers", "No numbers yet. They are added on the Phonebook page of the website.", "Extensions",
                "Dana Okafor"}},
    };
    // Each case needs a fresh Sheet, since open() starts each model once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sheet sheet;
        ASSERT_TRUE(sheet.open(c.phonebook, c.console));
        EXPECT_EQ(sheet.listed(), c.listed);
    }
}

// A query matches names ("sam"), details ("mobile" finds Blair's Mobile row) and numbers ("0100");
// "5550" finds all three phonebook numbers but not extension 203.
TEST(PhonebookSheet, SearchingShowsTheMatchesOrSaysWhatMatchedNothing)
{
    Sheet sheet;
    ASSERT_TRUE(sheet.open(smallPhonebook(), consoleWithDana()));
    const struct {
        QString query;
        QStringList listed;
    } cases[] = {
        {"sam", {"Sam Ortiz"}},
        {"mobile", {"Blair Chen"}},
        {"0100", {"Harbour Freight"}},
        {"5550", {"Harbour Freight", "Sam Ortiz", "Blair Chen"}},
        {" - ", {"Nothing matches “ - ”."}},
        {" zed ", {"Nothing matches “ zed ”."}},
        // Spaces alone browse.
        {"   ",
            {"Numbers", "Harbour Freight", "Sam Ortiz", "Staff mobile numbers", "Blair Chen", "Extensions",
                "Dana Okafor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // One sheet serves every case; type() clears the field before each query.
        sheet.type(c.query);
        EXPECT_EQ(sheet.listed(), c.listed);
    }
}

// Sixty contacts, numbered with the index padded to seven digits: i = 7 gives +15550000007.
TEST(PhonebookSheet, AtMostFiftyMatchesAreListed)
{
    Phonebook crowded;
    for (int i = 1; i <= 60; ++i) {
        crowded.contacts.append({QStringLiteral("k%1").arg(i), QStringLiteral("Pat %1").arg(i),
            QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')), QString()});
    }
    Sheet sheet;
    ASSERT_TRUE(sheet.open(crowded, std::nullopt));
    // "pat" matches all 60; only the first 50 are listed, in phonebook order, Pat 1 through Pat
    // 50.
    sheet.type(QStringLiteral("pat"));
    const QList<PhonebookRow*> rows = sheet.rows();
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(rows.first()->entry().name, QStringLiteral("Pat 1"));
    EXPECT_EQ(rows.last()->entry().name, QStringLiteral("Pat 50"));
}

// Return on an empty, spaces-only or unmatched query neither picks nor dismisses.
TEST(PhonebookSheet, ReturnPicksTheFirstMatchAndDismisses)
{
    Sheet sheet;
    ASSERT_TRUE(sheet.open(smallPhonebook(), consoleWithDana()));
    // Nothing to pick: Return does nothing.
    for (const QString& query : {QString(), QStringLiteral("   "), QStringLiteral("zed")}) {
        sheet.type(query);
        QTest::keyClick(sheet.view->searchField(), Qt::Key_Return);
    }
    EXPECT_TRUE(sheet.chosen.isEmpty());
    EXPECT_EQ(sheet.dismissals, 0);

    sheet.type(QStringLiteral("o"));
    // The first result is read from the view rather than assumed; the test expects it to be Dana
    // Okafor.
    const Phonebook::Entry first = sheet.view->results().first();
    EXPECT_EQ(first.name, QStringLiteral("Dana Okafor"));
    QTest::keyClick(sheet.view->searchField(), Qt::Key_Return);
    EXPECT_EQ(sheet.chosen, QList<Phonebook::Entry> {first});
    EXPECT_EQ(sheet.dismissals, 1);
    // Picking hands over exactly that entry, dismisses once and hides the sheet.
    EXPECT_FALSE(sheet.view->isVisible());
}

TEST(PhonebookSheet, AClickPicksARowAndDoneOrEscapeOnlyDismiss)
{
    Sheet sheet;
    ASSERT_TRUE(sheet.open(smallPhonebook(), consoleWithDana()));
    // Escape and Done each dismiss without picking; the sheet is shown again after each because
    // dismissing hides it.
    QTest::keyClick(sheet.view->searchField(), Qt::Key_Escape);
    EXPECT_EQ(sheet.dismissals, 1);
    sheet.view->show();
    QTest::mouseClick(sheet.view->doneButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.dismissals, 2);
    EXPECT_TRUE(sheet.chosen.isEmpty());

    sheet.view->show();
    // Row 2 in browse order is Blair Chen's staff row; a click both picks it and dismisses.
    PhonebookRow* blair = sheet.rows().at(2);
    QTest::mouseClick(blair, Qt::LeftButton);
    EXPECT_EQ(sheet.chosen, QList<Phonebook::Entry> {blair->entry()});
    EXPECT_EQ(sheet.dismissals, 3);
}

TEST(PhonebookSheet, OpeningAsksTheRunningModelForOneRefresh)
{
    Sheet sheet;
    ASSERT_TRUE(sheet.open(smallPhonebook(), std::nullopt));
    // open() waited for the GET the start made; showing the sheet asks the started directory for a
    // second one.
    EXPECT_TRUE(sheet.server.waitForAnswers("GET", QStringLiteral("phonebook"), 2));
    // Shown again: no further refresh.
    sheet.view->hide();
    sheet.view->show();
    // Leaves time for any stray request to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(sheet.server.sent("GET", QStringLiteral("phonebook")), 2);
    // The focus is in the search field.
    EXPECT_EQ(sheet.view->focusWidget(), sheet.view->searchField());

    Sheet stopped;
    // With no started model, showing the sheet sends no phonebook request at all.
    ASSERT_TRUE(stopped.open(std::nullopt, std::nullopt));
    QTest::qWait(50);
    EXPECT_EQ(stopped.server.sent("GET", QStringLiteral("phonebook")), 0);
}

TEST(PhonebookSheet, TheDialScreensButtonShowsOnlyWithAPhonebookAndOpensTheSheet)
{
    auto clock = std::make_shared<ManualTimerFactory>();
    Directory directory {clock};
    Board board {clock};
    ScriptedServer server;
    QList<Phonebook::Entry> chosen;
    QWidget window;
    // The window owns the button through its parent.
    auto* button = new PhonebookButton(
        directory, board, [&chosen](const Phonebook::Entry& entry) { chosen.append(entry); }, &window);
    window.show();
    // Hidden while the directory has no phonebook, and hidden again after directory.stop().
    EXPECT_FALSE(button->isVisible());

    server.answer("GET", QStringLiteral("phonebook"), Reply::ok(bodyOf(smallPhonebook())));
    directory.start(server.client);
    ASSERT_TRUE(server.waitForAnswers("GET", QStringLiteral("phonebook"), 1));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Phonebook"));
    EXPECT_EQ(button->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));

    QTest::mouseClick(button, Qt::LeftButton);
    // sheet() is built on the click and is null again after a pick, so each opening gets a new
    // sheet.
    ASSERT_NE(button->sheet(), nullptr);
    EXPECT_TRUE(button->sheet()->isVisible());
    QTest::keyClicks(button->sheet()->searchField(), QStringLiteral("harb"));
    QTest::keyClick(button->sheet()->searchField(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().name, QStringLiteral("Harbour Freight"));
    // The sheet closed and goes; the next opening builds a new one.
    EXPECT_TRUE(QTest::qWaitFor([button]() { return button->sheet() == nullptr; }, 1000));

    directory.stop();
    EXPECT_FALSE(button->isVisible());
}

// The sheet is centred below the button when there is room, else above it, pulled inside the room.
TEST(PhonebookSheet, OpensBesideItsButtonWhollyOnTheScreen)
{
    const QSize wanted(420, 520);
    const QSize least(380, 420);
    const QRect screen(0, 0, 1000, 800);
    const struct {
        const char* where;
        QRect button;
        QRect room;
        QRect sheet;
    } cases[] = {
        {"room under the button", {300, 100, 21, 20}, screen, {100, 120, 420, 520}},
        {"more room over it", {300, 700, 21, 20}, screen, {100, 180, 420, 520}},
        {"at the screen's right edge", {990, 100, 10, 20}, screen, {580, 120, 420, 520}},
        {"at its left edge", {0, 100, 10, 20}, screen, {0, 120, 420, 520}},
        // Not room enough either way: no shorter than it can be, moved up to stay on the screen.
        {"a short screen", {300, 250, 21, 20}, {0, 0, 1000, 600}, {100, 180, 420, 420}},
        // Less room than that: as big as the screen.
        {"a tiny screen", {100, 100, 20, 20}, {0, 0, 350, 400}, {0, 0, 350, 400}},
        {"a screen that does not start at 0", {1300, 150, 21, 20}, {1000, 40, 1000, 800},
            {1100, 170, 420, 520}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QRect sheet = PhonebookButton::placement(c.button, wanted, least, c.room);
        EXPECT_EQ(sheet, c.sheet);
        EXPECT_TRUE(c.room.contains(sheet));
    }
}

TEST(PhonebookSheet, GrabsInALightAndADarkPalette)
{
    for (const auto& [palette, name] : {std::pair(screens::lightPalette(), "phonebook-light"),
             std::pair(screens::darkPalette(), "phonebook-dark")}) {
        Sheet sheet;
        ASSERT_TRUE(sheet.open(smallPhonebook(), consoleWithDana()));
        // Filling the background lets the palette's window colour show in the grab.
        sheet.view->setPalette(palette);
        sheet.view->setAutoFillBackground(true);
        sheet.view->searchField()->setFocus();
        EXPECT_TRUE(screens::grabShowsSomething(*sheet.view, QSize(420, 520), QString::fromLatin1(name)));
    }
}

} // namespace
