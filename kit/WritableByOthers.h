#pragma once

#include <QString>

namespace kit {

// Whether a file we are about to trust (code to load, a configuration, a certificate) could have been
// put there or changed by users other than its owner and group: the file or the folder holding it is
// writable by others. A symbolic link is judged by both the link's folder and what it points to.
bool isWritableByOthers(const QString& path);

} // namespace kit
