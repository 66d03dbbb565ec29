/*
 * Builds the office screens from the app model, each a fresh widget under the given parent; the
 * console and voicemail views take the phone through the one controls object the phone keeps, so
 * every screen made here shares it.
 */
#include "Corvane/ui/OfficeScreens.h"

#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/PhoneEngineControls.h"
#include "Corvane/ui/PhonebookButton.h"
#include "Corvane/ui/VoicemailView.h"

#include "Corvane/app/AppModel.h"

namespace corvane::ui {

QWidget* OfficeScreens::console(AppModel& model, QWidget* parent)
{
    return new ConsoleView(model.board(), PhoneEngineControls::of(model.phone()), {}, parent);
}

QWidget* OfficeScreens::voicemail(AppModel& model, QWidget* parent)
{
    return new VoicemailView(model.mailbox(), PhoneEngineControls::of(model.phone()), {}, parent);
}

QWidget* OfficeScreens::phonebookButton(
    AppModel& model, std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent)
{
    return new PhonebookButton(model.directory(), model.board(), std::move(choose), parent);
}

} // namespace corvane::ui
