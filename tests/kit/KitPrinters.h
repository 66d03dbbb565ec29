/*
 * Defines PrintTo overloads in namespace kit. GoogleTest finds them through argument-dependent
 * lookup and prints links, errors and phonebook entries field by field when an expectation fails.
 * An error's kind is printed as its underlying integer.
 */
#pragma once

// GoogleTest printers for the kit's values.

#include "kit/CorvaneError.h"
#include "kit/EnrollmentLink.h"
#include "kit/LinkedDevice.h"
#include "kit/Phonebook.h"
#include "support/QtPrinters.h"

namespace kit {

inline void PrintTo(const LinkedDevice& link, std::ostream* out)
{
    *out << "LinkedDevice{" << link.server.toStdString() << ", " << link.deviceID.toStdString() << ", "
         << link.refreshToken.toStdString() << "}";
}

inline void PrintTo(const EnrollmentLink& link, std::ostream* out)
{
    *out << "EnrollmentLink{" << link.server.toStdString() << ", " << link.secret.toStdString() << "}";
}

inline void PrintTo(const CorvaneError& error, std::ostream* out)
{
    *out << "CorvaneError{" << int(error.kind()) << ", " << error.status() << ", "
         << error.code().toStdString() << ", " << error.message().toStdString() << "}";
}

inline void PrintTo(const Phonebook::Entry& entry, std::ostream* out)
{
    *out << "Entry{" << entry.id.toStdString() << ", " << entry.detail.toStdString() << "}";
}

} // namespace kit
