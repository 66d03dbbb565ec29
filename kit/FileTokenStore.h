#pragma once

#include "kit/TokenStore.h"

#include <QString>

namespace kit {

// The link as a JSON file readable by its owner only. `load` never throws; `save` and `clear` throw the
// file system's errors (std::filesystem::filesystem_error, std::system_error).
class FileTokenStore final : public TokenStore {
public:
    explicit FileTokenStore(const QString& file);

    QString file() const { return m_file; }

    std::optional<LinkedDevice> load() override;
    // Creates the folder, then replaces the file atomically: the bytes go to a temporary file beside
    // it, created owner-only before anything is written, which is then renamed over the old file.
    void save(const LinkedDevice& link) override;
    void clear() override;

private:
    QString m_file;
};

} // namespace kit
