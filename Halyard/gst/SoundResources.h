#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The sound files shipped with the application (the ringtone "ring.wav"). They lie in
// share/corvane/sounds beside the programs' directory (the build tree or the install prefix), or
// in that folder of the XDG data directories.
namespace halyard {

QStringList bundledSoundDirectories();

// The file named exactly `fileName` in the first bundled sound directory that has it; none when no
// directory has it, or when the name is not a plain file name (a path, "." or "..").
std::optional<QString> bundledSoundPath(const QString& fileName);

} // namespace halyard
