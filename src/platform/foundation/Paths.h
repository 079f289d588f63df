#pragma once

#include <filesystem>
#include <string>

#include "platform/foundation/Data.h"

namespace foundation {

// The application's data folder: $XDG_DATA_HOME/<bundle identifier>, else
// ~/.local/share/<bundle identifier>. Created (mode 0700) on first use; read afresh on every call,
// so a test can point XDG_DATA_HOME at a temporary folder.
std::filesystem::path dataDirectory();

// Writes `bytes` to `path` so that a reader sees either the old file or the whole new one:
// a temporary file beside it, fsync, rename, fsync of the folder. The file gets `mode`.
// Returns false (and leaves the old file) when any step fails; errno then holds that step's error.
bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes, unsigned mode = 0600);

// An unused name beside `file` to set a damaged copy of it aside under:
// "<file>.corrupt-<UTC time>", with "-2", "-3", … when that is taken.
std::filesystem::path asideName(const std::filesystem::path& file);

// Removes the temporary files that writes of `path` cut short by a crash left beside it. Call it
// before the file is first read, while nothing else writes it.
void removeInterruptedWrites(const std::filesystem::path& path);

}  // namespace foundation
