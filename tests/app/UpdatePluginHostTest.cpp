// The update plug-in host: which files it loads as the plug-in, the calls it makes, the menu item, and
// the real plug-in checking the simulator's feed.
#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/app/UpdateCommands.h"
#include "UpdateFeedServer.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Read, write and execute for the owner only. kEveryone adds the same for group and others, which
// the load cases expect the host to refuse.
constexpr QFileDevice::Permissions kOwnerOnly
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kEveryone = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A fresh plug-in folder: each copy of a plug-in file is a library of its own, loaded afresh.
class PluginFolder {
public:
    // The QTemporaryDir is removed along with the PluginFolder, so each case creates and drops its
    // own directory.
    PluginFolder() { EXPECT_TRUE(m_folder.isValid()); }

    QString path() const { return m_folder.path(); }
    QString pluginPath() const { return QDir(path()).filePath(UpdatePluginHost::pluginFileName()); }

    // Fails the current test if the copy fails. QFile::copy also refuses when the target file
    // already exists.
    void install(const QString& builtFile) const { ASSERT_TRUE(QFile::copy(builtFile, pluginPath())); }

private:
    QTemporaryDir m_folder;
};

// The application menu's items as the user reads them.
QStringList itemTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->text());
    return texts;
}

void closeDialogs()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(window))
            window->close();
    }
    // Runs any deletions the closes posted, so they happen now rather than at some later event
    // loop turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct LoadCase {
    const char* name;
    // What lies in the folder; empty: nothing.
    QString builtFile;
    // Runs after install, to change permissions or place links before the host looks in the
    // folder.
    std::function<void(const PluginFolder&)> prepare;
    bool loaded;
};

TEST(UpdatePluginHost, LoadsOnlyAnUpdaterPluginNoOneElseCouldHavePlaced)
{
    const auto nothing = [](const PluginFolder&) {};
    // Only the plain recording plug-in loads. The other cases cover an empty folder, a library
    // that is not a Qt plugin and a plugin without the methods. They also cover a group- or
    // other-writable folder or file, and a link whose target lies in an open folder.
    const LoadCase cases[] = {
        {"no plug-in file", {}, nothing, false},
        {"a library that is no Qt plugin", NOT_A_QT_PLUGIN, nothing, false},
        {"a Qt plugin without the updater's methods", METHODLESS_PLUGIN, nothing, false},
        {"an updater plug-in", RECORDING_PLUGIN, nothing, true},
        {"an updater plug-in in a folder others can write", RECORDING_PLUGIN,
            [](const PluginFolder& folder) { QFile::setPermissions(folder.path(), kEveryone); }, false},
        {"an updater plug-in file others can write", RECORDING_PLUGIN,
            [](const PluginFolder& folder) { QFile::setPermissions(folder.pluginPath(), kEveryone); }, false},
        {"a link to an updater plug-in in a folder others can write", {},
            [](const PluginFolder& folder) {
                const QString open = QDir(folder.path()).filePath("open");
                ASSERT_TRUE(QDir().mkdir(open));
                ASSERT_TRUE(QFile::copy(RECORDING_PLUGIN, QDir(open).filePath("plugin.so")));
                QFile::setPermissions(open, kEveryone);
                // The link itself sits in the owner-only folder. Only the folder of its target is
                // open to everyone.
                ASSERT_TRUE(QFile::link(QDir(open).filePath("plugin.so"), folder.pluginPath()));
            },
            false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFolder folder;
        if (!c.builtFile.isEmpty())
            folder.install(c.builtFile);
        c.prepare(folder);

        UpdatePluginHost host(folder.path());
        QMenu menu;
        // The menu has About and Quit so the expected lists can show where the new item lands:
        // right after About.
        QAction* about = menu.addAction("About Corvane");
        menu.addAction("Quit Corvane");
        // install returns the added action, or null when no plug-in loaded, in which case the menu
        // is left unchanged.
        const QAction* item = UpdateCommands {host}.install(menu, about);

        EXPECT_EQ(host.plugin() != nullptr, c.loaded);
        EXPECT_EQ(item != nullptr, c.loaded);
        if (c.loaded) {
            EXPECT_EQ(itemTexts(menu), QStringList({"About Corvane", "Check for Updates…", "Quit Corvane"}));
            EXPECT_TRUE(item->isEnabled());
        } else {
            EXPECT_EQ(itemTexts(menu), QStringList({"About Corvane", "Quit Corvane"}));
            // checkForUpdates is called even though no plug-in loaded, to show that such a call
            // goes through.
            host.checkForUpdates();
        }
    }
}

TEST(UpdatePluginHost, StartsThePluginOnceAndChecksOncePerMenuUse)
{
    PluginFolder folder;
    folder.install(RECORDING_PLUGIN);
    UpdatePluginHost host(folder.path());
    ASSERT_NE(host.plugin(), nullptr);
    // Loading calls start() once, before any menu exists, and makes no check.
    EXPECT_EQ(host.plugin()->property("starts").toInt(), 1);
    EXPECT_EQ(host.plugin()->property("checks").toInt(), 0);

    QMenu menu;
    QAction* about = menu.addAction("About Corvane");
    QAction* item = UpdateCommands {host}.install(menu, about);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(itemTexts(menu), QStringList({"About Corvane", "Check for Updates…"}));
    // Two triggers give two checks, while start stays at one.
    item->trigger();
    item->trigger();
    EXPECT_EQ(host.plugin()->property("checks").toInt(), 2);
    EXPECT_EQ(host.plugin()->property("starts").toInt(), 1);
}

TEST(UpdatePluginHost, IgnoresPluginSearchPathsAndTheWorkingDirectory)
{
    PluginFolder elsewhere;
    elsewhere.install(RECORDING_PLUGIN);
    PluginFolder empty;
    const QString workingDirectory = QDir::currentPath();
    const QByteArray pluginPath = qgetenv("QT_PLUGIN_PATH");
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    // Qt's plugin path, the library paths and the working directory all point at a folder that
    // holds a valid plug-in. A host that searched any of them would find it there.
    qputenv("QT_PLUGIN_PATH", elsewhere.path().toUtf8());
    QCoreApplication::addLibraryPath(elsewhere.path());
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    EXPECT_EQ(UpdatePluginHost(empty.path()).plugin(), nullptr);
    // An empty folder name and "." must not resolve to the working directory, which now holds the
    // plug-in.
    EXPECT_EQ(UpdatePluginHost(QString()).plugin(), nullptr);
    EXPECT_EQ(UpdatePluginHost(QStringLiteral(".")).plugin(), nullptr);

    // Restores the process-wide state for later tests. A QT_PLUGIN_PATH that was unset is unset
    // again rather than set to empty.
    QDir::setCurrent(workingDirectory);
    QCoreApplication::setLibraryPaths(libraryPaths);
    if (pluginPath.isNull())
        qunsetenv("QT_PLUGIN_PATH");
    else
        qputenv("QT_PLUGIN_PATH", pluginPath);
}

TEST(UpdatePluginHost, FindsTheBuiltPluginInTheBuildTree)
{
    // The default folder is the build directory the build passes in. The plug-in file name inside
    // it must be the built updater plug-in itself, compared through QFileInfo.
    EXPECT_EQ(UpdatePluginHost::defaultPluginFolder(), QStringLiteral(CORVANE_PLUGIN_BUILD_DIR));
    EXPECT_EQ(
        QFileInfo(QDir(UpdatePluginHost::defaultPluginFolder()).filePath(UpdatePluginHost::pluginFileName())),
        QFileInfo(UPDATER_PLUGIN));

    UpdatePluginHost host;
    ASSERT_NE(host.plugin(), nullptr);
    EXPECT_STREQ(host.plugin()->metaObject()->className(), "CorvaneUpdaterPlugin");
}

TEST(UpdatePluginHost, TheUpdaterPluginChecksTheFeedOnlyWhenAsked)
{
    UpdateFeedServer feed;
    ASSERT_TRUE(feed.listen(0));
    PluginFolder folder;
    folder.install(UPDATER_PLUGIN);
    // The feed server writes the plug-in's configuration next to it, before the host loads it.
    ASSERT_TRUE(feed.writePluginConfiguration(folder.path()));

    UpdatePluginHost host(folder.path());
    ASSERT_NE(host.plugin(), nullptr);
    EXPECT_STREQ(host.plugin()->metaObject()->className(), "CorvaneUpdaterPlugin");
    // Lets any request made while loading go out, so a count of zero shows that loading alone does
    // not check the feed.
    QCoreApplication::processEvents();
    EXPECT_EQ(feed.feedRequests(), 0);

    bool canCheck = false;
    // canCheckForUpdates is reached by name through the meta-object system, with its bool result
    // returned through Q_RETURN_ARG.
    EXPECT_TRUE(QMetaObject::invokeMethod(host.plugin(), "canCheckForUpdates", Q_RETURN_ARG(bool, canCheck)));
    EXPECT_TRUE(canCheck);

    QMenu menu;
    QAction* item = UpdateCommands {host}.install(menu, menu.addAction("About Corvane"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    item->trigger();
    // Two triggers must give two feed requests. The checks run asynchronously, so the test waits
    // up to 10 s of real time.
    EXPECT_TRUE(QTest::qWaitFor([&feed]() { return feed.feedRequests() == 2; }, 10'000));
    const auto offer = []() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            const auto* dialog = qobject_cast<QMessageBox*>(window);
            if (dialog && dialog->isVisible() && dialog->text() == "A new version of Corvane is available.")
                return true;
        }
        return false;
    };
    // Waits for a visible message box with the new-version text, then closes the dialogs so none
    // is left behind for later tests.
    EXPECT_TRUE(QTest::qWaitFor(offer, 10'000));
    closeDialogs();
}

} // namespace
