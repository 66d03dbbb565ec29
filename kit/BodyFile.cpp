/*
 * Every copy of a BodyFile holds the same shared Owner, whose destructor removes the file once the
 * last copy is gone.
 */
#include "kit/BodyFile.h"

#include <QFile>

namespace kit {

struct BodyFile::Owner {
    explicit Owner(QString path)
        : path(std::move(path))
    {
    }
    ~Owner() { QFile::remove(path); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    QString path;
};

BodyFile::BodyFile(QString path)
    : m_owner(std::make_shared<const Owner>(std::move(path)))
{
}

QString BodyFile::path() const
{
    return m_owner->path;
}

} // namespace kit
