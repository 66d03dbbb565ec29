#pragma once

#include <QString>

// `bytes` random bytes from the system's generator as unpadded base64url text.
QString randomToken(int bytes = 24);
