#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// What can stand at the name of one of the program's own files instead of the file itself.
enum class Damage {
    folder,               // a folder (with a file in it)
    fifo,                 // a FIFO nobody writes to: reading it would wait for ever
    linkToDevZero,        // a symbolic link to /dev/zero: endless bytes
    linkOutOfFolder,      // a symbolic link to a file elsewhere, which must be neither read nor written
    hardLinkOutOfFolder,  // another name of a file elsewhere (a hard link): neither read nor written
    oversized,            // a regular file one byte past the reader's bound (sparse: cheap to make)
};

struct DamageCase {
    Damage damage;
    const char* name;
};

// Whether the damage reaches a file elsewhere (`outside` below), which must stay as it was.
bool reachesOutside(Damage damage);

// Every kind above, for a table of cases.
const std::vector<DamageCase>& allDamage();

// Puts `damage` at `path` (removing what was there). `outside` is the file a link out of the folder
// points to: made with `outsideContent`. `bound` is the reader's size bound.
void putDamage(const std::filesystem::path& path, Damage damage, std::size_t bound,
               const std::filesystem::path& outside, const std::string& outsideContent);

// The entries beside `path` that it was set aside as ("<name>.corrupt-…").
std::vector<std::filesystem::path> setAsideCopies(const std::filesystem::path& path);

// The content of a regular file (empty when it cannot be read).
std::string fileText(const std::filesystem::path& path);

}  // namespace testsupport
