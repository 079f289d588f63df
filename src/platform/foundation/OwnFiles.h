#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace foundation {

// The program's own files and folders in its data folder are opened as what they should be, or not
// at all. A file is opened relative to its folder, never through a symbolic link and never waiting
// (a FIFO must not hang a launch), and is read only when it is a regular file of a sane size; a folder
// must be a real folder. Whatever else stands at the name (a folder where a file belongs, a FIFO, a
// device, a link — to /dev/zero or out of the folder, symbolic or hard — a file past the bound) is
// renamed aside with asideName() and one console line, and the caller goes on as if there had been
// nothing there.
//
// Safe to call from any thread; each call works on the names it is given only.

struct OwnFileRead {
    enum class Outcome {
        missing,   // nothing at the name (or no folder): a first launch
        read,      // `bytes` holds the whole file
        setAside,  // something else stood there; it now has another name (or is removed, see below)
        stuck,     // something else stands there and could not be moved (writing there would fail)
    };
    Outcome outcome = Outcome::missing;
    Data bytes;
};

// What becomes of a regular file past the bound: set aside like any damage, or removed, for a file
// whose content must not outlive it anywhere (tokens).
enum class OversizedFile { setAside, remove };

// The open-and-check step of readOwnFile with nothing set aside: what stands at `path`, read whole
// when it is a regular file of at most `maxBytes`, or what is wrong with it, for a caller that refuses
// damage rather than setting it aside.
struct OwnFileCheck {
    enum class Outcome {
        missing,     // nothing at the name, or no folder
        read,        // `bytes` holds the whole file
        noFolder,    // the folder is there but could not be opened
        link,        // a symbolic link stands at the name (not followed)
        hardLink,    // a regular file that has other names too (hard links), which may be anywhere
        notRegular,  // a folder, FIFO, socket or device
        oversized,   // a regular file past the bound
        unreadable,  // it could not be opened or examined for another reason
    };
    Outcome outcome = Outcome::missing;
    Data bytes;
    std::string damage;  // what is wrong, for a message ("is a folder"); empty when missing or read
};
OwnFileCheck examineOwnFile(const std::filesystem::path& path, std::size_t maxBytes);

// Reads the regular file at `path` when it holds at most `maxBytes`. `what` names the file for the
// console line ("the user defaults").
OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t maxBytes, const char* what,
                        OversizedFile oversized = OversizedFile::setAside);

// Opens the regular file at `path` for appending (made with mode 0600 when missing) and answers its
// descriptor, or -1. Something else at the name is set aside first, as for readOwnFile.
int openOwnFileForAppend(const std::filesystem::path& path, const char* what);

// Makes sure `folder` is a real folder (made with mode 0700, and its parents, when missing).
// Something else at its name — a file, a FIFO, a link — is set aside first. False when there is no
// folder there afterwards.
bool ensureOwnFolder(const std::filesystem::path& folder, const char* what);

// Renames whatever stands at `path` (without following a link there) to asideName(path) and prints
// "quillmoret: <what> at <path> <why>; set aside as <new name>". Answers the new name, or nothing
// (with a console line saying so) when the rename failed.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& path, const char* what,
                                              const std::string& why);

}  // namespace foundation
