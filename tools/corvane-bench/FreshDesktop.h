#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

// A desktop on which the app runs for the first time, for one process of the app: throw-away home and
// XDG folders, a session bus of its own with a Secret Service whose keyring is new and unlocked, and
// corvane-sim on free ports of 127.0.0.1, which the app's deployment settings in those folders name
// (as `make run` has them). Everything it started stops when it goes.
class FreshDesktop {
public:
    FreshDesktop();
    ~FreshDesktop();
    FreshDesktop(const FreshDesktop&) = delete;
    FreshDesktop& operator=(const FreshDesktop&) = delete;

    // Whether everything came up; the reason is printed when not.
    bool isReady() const { return m_ready; }
    // The environment of an app process on this desktop.
    QProcessEnvironment environment() const { return m_environment; }
    // The simulator's enrolment link, good for one device.
    QUrl enrolmentLink() const { return m_link; }

private:
    bool start();
    QProcess& startHelper(const QString& program, const QStringList& arguments);
    bool startSimulator();

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    QUrl m_link;
    bool m_ready = false;
};
