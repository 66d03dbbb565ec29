#pragma once

namespace corvane::ui {

// Gives the application object the app's name, version, desktop entry ("corvane") and window icon.
void nameApplication();

} // namespace corvane::ui
