/*
 * Builds the damaged file system entries that tests put in the place of a file, and reads back
 * what became of them. allDamage() supplies the cases, putDamage() makes one, and afterwards
 * setAsideCopies() and fileText() show what lies beside the path and what a file holds.
 */
#include "support/DamagedEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

// Built at the first call and kept, so the reference stays valid. A new kind of damage needs a row
// here and a case in putDamage().
const std::vector<DamageCase>& allDamage() {
    static const std::vector<DamageCase> cases = {
        {Damage::folder, "a folder"},
        {Damage::fifo, "a FIFO"},
        {Damage::linkToDevZero, "a link to /dev/zero"},
        {Damage::linkOutOfFolder, "a link out of the folder"},
        {Damage::hardLinkOutOfFolder, "a hard link to a file out of the folder"},
        {Damage::oversized, "a file past the size bound"},
    };
    return cases;
}

bool reachesOutside(Damage damage) {
    return damage == Damage::linkOutOfFolder || damage == Damage::hardLinkOutOfFolder;
}

void putDamage(const fs::path& path, Damage damage, std::size_t bound, const fs::path& outside,
               const std::string& outsideContent) {
    // Removes a link itself, not its target, so an earlier case's outside file survives this step.
    fs::remove_all(path);
    fs::create_directories(path.parent_path());
    switch (damage) {
        case Damage::folder:
            fs::create_directory(path);
            std::ofstream(path / "inside") << "x";
            break;
        case Damage::fifo:
            if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
            break;
        case Damage::linkToDevZero:
            fs::create_symlink("/dev/zero", path);
            break;
        case Damage::linkOutOfFolder:
            std::ofstream(outside, std::ios::binary | std::ios::trunc) << outsideContent;
            // A relative target would be resolved from the link's own folder, so `outside` should
            // be absolute.
            fs::create_symlink(outside, path);
            break;
        case Damage::hardLinkOutOfFolder:
            std::ofstream(outside, std::ios::binary | std::ios::trunc) << outsideContent;
            // A hard link requires both names to be on the same file system.
            fs::create_hard_link(outside, path);
            break;
        case Damage::oversized: {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "x";
            // Extends the one byte written above: a bound of 1024 gives 1025 bytes.
            fs::resize_file(path, bound + 1);
            break;
        }
    }
}

// For "a.json" this finds "a.json.corrupt-1", in no particular order. A missing folder gives an
// empty list.
std::vector<fs::path> setAsideCopies(const fs::path& path) {
    std::vector<fs::path> found;
    std::error_code ec;
    const std::string prefix = path.filename().string() + ".corrupt-";
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    return found;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
