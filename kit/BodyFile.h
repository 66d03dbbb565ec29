#pragma once

#include <QString>

#include <memory>

namespace kit {

// A reply's body kept in a file of its own, which only this user can read, rather than in memory: the
// file is removed when the last copy of it goes. Copies share the one file; any thread may hold one.
class BodyFile {
public:
    // Takes charge of the file at `path`.
    explicit BodyFile(QString path);

    QString path() const;

private:
    // Removes the file when it goes.
    struct Owner;
    std::shared_ptr<const Owner> m_owner;
};

} // namespace kit
