#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace support {

// The bytes of the file at `path`; none when it can't be read.
inline std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace support
