/*
 * Keeps the linked device in one file. load reads and decodes it. save writes the encoded bytes to
 * an owner-only temporary file beside the target and renames it into place. clear removes the
 * file, or a link at its path. When save fails after the temporary file exists, the temporary file
 * is removed before the error is thrown.
 */
#include "kit/FileTokenStore.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kit {

namespace {

std::filesystem::path pathOf(const QString& file)
{
    // QFile::encodeName gives the bytes the file system expects for this name.
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Throws the current errno after removing the temporary file `aside`.
[[noreturn]] void throwErrnoRemoving(const std::string& aside, const std::string& what)
{
    // errno is saved first, because unlink may overwrite it.
    const int error = errno;
    ::unlink(aside.c_str());
    throw std::system_error(error, std::generic_category(), what);
}

// Writes all of `bytes` to `fd` and flushes them to the disk.
void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            // A write interrupted by a signal is retried. A short write continues from where it
            // stopped.
            if (errno == EINTR)
                continue;
            throwErrno("write");
        }
        written += n;
    }
    // fsync makes the bytes durable before the rename publishes them.
    if (::fsync(fd) != 0)
        throwErrno("fsync");
}

} // namespace

FileTokenStore::FileTokenStore(const QString& file)
    : m_file(file)
{
}

std::optional<LinkedDevice> FileTokenStore::load()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return LinkedDevice::decode(file.readAll());
}

void FileTokenStore::save(const LinkedDevice& link)
{
    const std::filesystem::path target = pathOf(m_file);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path());
    const QByteArray bytes = link.encode();

    // mkstemp creates the file with mode 0600 whatever the umask, so the link is never readable by
    // others, not even while it is being written.
    std::string aside = target.string() + ".XXXXXX";
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno("mkostemp");
    try {
        writeAll(fd, bytes);
    } catch (...) {
        ::close(fd);
        ::unlink(aside.c_str());
        throw;
    }
    if (::close(fd) != 0)
        throwErrnoRemoving(aside, "close");
    if (::rename(aside.c_str(), target.c_str()) != 0)
        throwErrnoRemoving(aside, "rename");
    // Sets the renamed file to owner read and write only, dropping any other bits.
    std::filesystem::permissions(target,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace);
}

void FileTokenStore::clear()
{
    const std::filesystem::path target = pathOf(m_file);
    // symlink_status also finds a dangling link, so that link is removed too; a missing file is
    // not an error.
    if (std::filesystem::exists(std::filesystem::symlink_status(target)))
        std::filesystem::remove(target);
}

} // namespace kit
