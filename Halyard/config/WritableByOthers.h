#pragma once

#include <QString>

namespace halyard {

// Whether a file we are about to trust (code to load, a configuration, a certificate) could have been
// put there or changed by users other than its owner and group: the file or the folder holding it is
// writable by others. A symbolic link is judged by both the link's folder and what it points to.
// Qt Core only: the update plug-in, which links none of the app's libraries, compiles this file in.
bool isWritableByOthers(const QString& path);

} // namespace halyard
