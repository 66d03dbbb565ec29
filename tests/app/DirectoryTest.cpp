// The phonebook model: the sheet's extra refresh, and the console's people as phonebook rows.
#include "ManualTimerFactory.h"
#include "OfficeServers.h"

#include "Corvane/office/Directory.h"

#include "KitPrinters.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvane::Directory;
using Entry = kit::Phonebook::Entry;

namespace {

class DirectoryOnScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.answer("GET", "phonebook", Reply::ok(QJsonDocument(phonebook.toJson()).toJson()));
    }

    const kit::Phonebook phonebook = Office().phonebook();
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // Members are initialised in declaration order, so clock exists before directory is built on
    // it.
    Directory directory {clock};
    ScriptedServer server;
};

TEST_F(DirectoryOnScript, RefreshFetchesOnceOnlyWhileStarted)
{
    // Before start(), a refresh sends no request at all.
    directory.refresh();
    EXPECT_EQ(server.sent("GET", "phonebook"), 0) << "not started";

    // The spy is attached before start(), so the first load counts as a change. The second fetch
    // returns the same JSON and adds none, which leaves one.
    QSignalSpy changes(&directory, &Directory::phonebookChanged);
    directory.start(server.client);
    ASSERT_TRUE(server.waitForAnswers("GET", "phonebook", 1));
    EXPECT_EQ(directory.phonebook(), phonebook);
    directory.refresh();
    ASSERT_TRUE(server.waitForAnswers("GET", "phonebook", 2));
    EXPECT_EQ(changes.size(), 1) << "an equal phonebook notifies no one";

    // A refresh that finds the device unlinked changes nothing, and the loop goes on.
    server.answer("GET", "phonebook", Reply::withStatus(403));
    // The 403 reply keeps the loaded phonebook and does not end polling.
    directory.refresh();
    ASSERT_TRUE(server.waitForAnswers("GET", "phonebook", 3));
    EXPECT_EQ(directory.phonebook(), phonebook);
    EXPECT_TRUE(directory.isPolling());

    // After stop(), refresh() sends nothing, so the count stays at the three fetches made so far.
    // api() still returns the client.
    directory.stop();
    directory.refresh();
    EXPECT_EQ(server.sent("GET", "phonebook"), 3) << "stopped";
    EXPECT_EQ(directory.api(), server.client) << "the client is kept";
}

TEST(Directory, TheConsolesPeopleOtherThanTheUserAreExtensionRows)
{
    // Only the number, name and user flag vary; the other fields are fixed.
    const auto person = [](const char* number, const char* name, bool me) {
        return kit::Console::Person {number, name, "dnd", "back at 2", 3, me, std::nullopt};
    };
    // Each case maps console people to rows. The user's own person is left out, the order is kept,
    // and each row gets the label Extension with the number as given.
    const struct {
        const char* what;
        QList<kit::Console::Person> people;
        QList<Entry> entries;
    } cases[] = {
        {"nobody", {}, {}},
        {"only the user", {person("200", "Alex Morgan", true)}, {}},
        {"colleagues in the console's order",
            {person("203", "Dana Okafor", false), person("200", "Alex Morgan", true),
                person("+1 (555) 0171", "Blair Chen", false)},
            {Entry(Entry::Kind::extension, "Dana Okafor", "Extension", "203"),
                Entry(Entry::Kind::extension, "Blair Chen", "Extension", "+1 (555) 0171")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::Console console;
        console.people = c.people;
        EXPECT_EQ(Directory::entries(console), c.entries);
    }
    // Row ids join kind, name and number with slashes.
    EXPECT_EQ(Directory::entries(Office().console()).first().id, "extension/Blair Chen/201");
}

} // namespace
