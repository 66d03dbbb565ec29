#pragma once

namespace corvane {

// The app's windows as the desktop sees them.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // One of the app's windows is in front and active: the user is looking at the app.
    virtual bool isActive() const = 0;
    // Asks the desktop to bring each of the app's visible windows forward; the desktop may decline.
    virtual void requestActivation() = 0;
};

// The app's own top-level windows, through Qt. Without a GUI application there are none: the app is
// never in front.
class DesktopWindows final : public AppWindows {
public:
    bool isActive() const override;
    void requestActivation() override;
};

} // namespace corvane
