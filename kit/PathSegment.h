#pragma once

#include <QString>

namespace kit {

// An id (from the server or a caller) made into exactly one segment of a request path: every byte
// outside the unreserved set (letters, digits, "-", ".", "_", "~") is percent-encoded, so "/", "?",
// "#" and "%" can't change the path. Ids that would name no resource or another one ("", ".", "..")
// are refused with CorvaneError::badReply. Every id that goes into a path goes through here.
QString pathSegment(const QString& id);

} // namespace kit
