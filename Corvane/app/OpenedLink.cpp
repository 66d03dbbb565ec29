#include "Corvane/app/OpenedLink.h"

#include <QString>

#include <cstring>

namespace corvane {

QUrl takeOpenedLink(int argc, char** argv)
{
    const QUrl opened = argc > 1 ? QUrl(QString::fromLocal8Bit(argv[1]), QUrl::StrictMode) : QUrl();
    // The kernel shows other users the process's own argument memory, not a copy: overwrite it. The
    // link lives on in `opened` only.
    for (int index = 1; index < argc; ++index)
        std::memset(argv[index], 0, std::strlen(argv[index]));
    return opened;
}

} // namespace corvane
