#include "Corvane/ui/OfficeScreens.h"

namespace corvane::ui {

QWidget* OfficeScreens::console(AppModel&, QWidget*)
{
    return nullptr;
}

QWidget* OfficeScreens::voicemail(AppModel&, QWidget*)
{
    return nullptr;
}

QWidget* OfficeScreens::phonebookButton(
    AppModel&, std::function<void(const kit::Phonebook::Entry&)>, QWidget*)
{
    return nullptr;
}

} // namespace corvane::ui
