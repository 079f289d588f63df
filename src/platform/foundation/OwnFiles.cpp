/*
 * Opens, reads and prepares files and folders while checking what really stands at each name.
 * examineOwnFile() opens the folder, then the file relative to it, and judges the open descriptor;
 * readOwnFile() turns its findings into a rename or removal. openOwnFileForAppend() makes similar
 * checks but tries again after setting an entry aside. ensureOwnFolder() works on the name with
 * lstat() and mkdir(). Descriptor closes what was opened on each way out, except where release()
 * hands the descriptor to the caller.
 */
#include "platform/foundation/OwnFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, and by then the number may belong to another open
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// A bare file name has an empty parent, which stands for the current folder. Links on the way to
// the folder are followed; only the file's own name is held to O_NOFOLLOW by the callers.
int openFolderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What stands at a name that is not what it should be, for the console line.
std::string kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "is a folder";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO";
    if (S_ISLNK(info.st_mode)) return "is a symbolic link";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device";
    if (S_ISSOCK(info.st_mode)) return "is a socket";
    // Reached from ensureOwnFolder(), where a regular file is the wrong kind; the file functions
    // call this only for entries that are not regular.
    if (S_ISREG(info.st_mode)) return "is a file, not a folder";
    return "is not a regular file";
}

// Why an open at the name failed, when the failure says the entry is the wrong kind; empty for
// failures that say nothing about the entry (no room, no permission, ...).
std::string damageOf(int error) {
    // Which of these appear depends on the open mode. Opening a folder for writing gives EISDIR,
    // and a FIFO without a reader gives ENXIO, while a read-only open of either succeeds and is
    // caught by the fstat() check instead.
    switch (error) {
        case ELOOP:
            return "is a symbolic link";
        case EISDIR:
            return "is a folder";
        case ENXIO:
            return "is a FIFO or socket";
        case ENOTDIR:
            return "is not a folder";
        default:
            return {};
    }
}

// A regular file with another name too: that name may be anywhere on the file system, and what the
// program writes to its own file would land there.
std::string hardLinkText(const struct stat& info) {
    return "has " + std::to_string(info.st_nlink) + " names (hard links), not one";
}

std::string sizeText(std::size_t bytes) {
    return "is larger than " + std::to_string(bytes) + " bytes";
}

// Reads to the end of the file, testing the bound before each chunk is added, so `bytes` never
// grows past `maxBytes`. With a bound of 100000, a first chunk of 65536 is kept and a second of
// 40000 is refused. On false, `bytes` may hold a part of the file.
bool readAll(int fd, std::size_t maxBytes, Data& bytes) {
    bytes.clear();
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before anything was read, so the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // A file that grows while it is read is held to the same bound.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return false;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

}  // namespace

std::optional<std::filesystem::path> setAside(const std::filesystem::path& path, const char* what,
                                              const std::string& why) {
    const auto aside = asideName(path);
    // rename() moves a link itself, never what it points to.
    if (::rename(path.c_str(), aside.c_str()) == 0) {
        std::fprintf(stderr, "quillmoret: %s at %s %s; set aside as %s\n", what, path.c_str(), why.c_str(),
                     aside.c_str());
        return aside;
    }
    // Saved before printing, because fprintf() may change errno.
    const int error = errno;
    std::fprintf(stderr, "quillmoret: %s at %s %s and could not be set aside (%s)\n", what, path.c_str(),
                 why.c_str(), std::strerror(error));
    return std::nullopt;
}

OwnFileCheck examineOwnFile(const std::filesystem::path& path, std::size_t maxBytes) {
    OwnFileCheck result;
    const Descriptor folder(openFolderOf(path));
    if (folder.get() < 0) {
        const int error = errno;
        // These two errors mean there is no such folder, so the default outcome, missing, stands.
        // Others, such as a lack of permission, are reported as noFolder.
        if (error != ENOENT && error != ENOTDIR) {
            result.outcome = OwnFileCheck::Outcome::noFolder;
            result.damage = std::string("its folder could not be opened (") + std::strerror(error) + ")";
        }
        return result;
    }
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, O_NONBLOCK keeps a FIFO from waiting for a
    // writer, and O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const Descriptor file(
        ::openat(folder.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Clears the bytes as well, so a file refused halfway through reading hands out no partial
    // content.
    auto damaged = [&result](OwnFileCheck::Outcome outcome, std::string why) {
        result.outcome = outcome;
        result.damage = std::move(why);
        result.bytes.clear();
        return std::move(result);
    };
    using Outcome = OwnFileCheck::Outcome;
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT) return result;
        // Tested ahead of damageOf(), which knows ELOOP too but would lead to notRegular instead
        // of link.
        if (error == ELOOP) return damaged(Outcome::link, "is a symbolic link");
        if (auto why = damageOf(error); !why.empty()) return damaged(Outcome::notRegular, why);
        return damaged(Outcome::unreadable, std::string("could not be opened (") + std::strerror(error) + ")");
    }
    struct stat info {};
    // Examines the open descriptor rather than the name, so the checks and the read concern the
    // same file even if the name is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) return damaged(Outcome::unreadable, "could not be examined");
    if (!S_ISREG(info.st_mode)) return damaged(Outcome::notRegular, kindOf(info));
    if (info.st_nlink > 1) return damaged(Outcome::hardLink, hardLinkText(info));
    // Refuses by the recorded size before reading anything; a file of exactly `maxBytes` passes.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return damaged(Outcome::oversized, sizeText(maxBytes));
    if (!readAll(file.get(), maxBytes, result.bytes))
        return damaged(Outcome::oversized, "could not be read whole within " + std::to_string(maxBytes) + " bytes");
    result.outcome = Outcome::read;
    return result;
}

OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t maxBytes, const char* what,
                        OversizedFile oversized) {
    auto found = examineOwnFile(path, maxBytes);
    OwnFileRead result;
    switch (found.outcome) {
        case OwnFileCheck::Outcome::missing:
        case OwnFileCheck::Outcome::noFolder:
            return result;
        case OwnFileCheck::Outcome::read:
            result.outcome = OwnFileRead::Outcome::read;
            result.bytes = std::move(found.bytes);
            return result;
        case OwnFileCheck::Outcome::oversized:
            // Removal frees the name just as a rename does, so success is reported as setAside.
            if (oversized == OversizedFile::remove) {
                const bool removed = ::unlink(path.c_str()) == 0;
                std::fprintf(stderr, "quillmoret: %s at %s %s; %s\n", what, path.c_str(), found.damage.c_str(),
                             removed ? "removed" : "and could not be removed");
                result.outcome = removed ? OwnFileRead::Outcome::setAside : OwnFileRead::Outcome::stuck;
                return result;
            }
            break;
        case OwnFileCheck::Outcome::link:
        case OwnFileCheck::Outcome::hardLink:
        case OwnFileCheck::Outcome::notRegular:
        case OwnFileCheck::Outcome::unreadable:
            break;
    }
    result.outcome =
        setAside(path, what, found.damage) ? OwnFileRead::Outcome::setAside : OwnFileRead::Outcome::stuck;
    return result;
}

int openOwnFileForAppend(const std::filesystem::path& path, const char* what) {
    // Twice at most: a damaged entry is set aside once, then the fresh file is made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Descriptor folder(openFolderOf(path));
        if (folder.get() < 0) return -1;
        // O_CREAT without O_TRUNC makes a missing file and keeps the content of an existing one.
        // The mode applies only to a new file and is narrowed by the umask.
        Descriptor file(::openat(folder.get(), path.filename().c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                 0600));
        std::string why;
        if (file.get() < 0) {
            why = damageOf(errno);
            // The failure says nothing against the entry, so it is left where it is.
            if (why.empty()) return -1;
        } else if (struct stat info {}; ::fstat(file.get(), &info) != 0) {
            return -1;
        } else if (!S_ISREG(info.st_mode)) {
            why = kindOf(info);
        } else if (info.st_nlink > 1) {
            why = hardLinkText(info);
        } else {
            return file.release();
        }
        if (!setAside(path, what, why)) return -1;
    }
    // Reached when both attempts met an entry of the wrong kind and moved it away.
    return -1;
}

bool ensureOwnFolder(const std::filesystem::path& folder, const char* what) {
    struct stat info {};
    // lstat() does not follow a link, so a link to a folder is reported as a link and set aside,
    // not accepted.
    if (::lstat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        if (!setAside(folder, what, kindOf(info))) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    // Only the last name is ours to judge: the data folder itself may sit behind a link the user made.
    if (!folder.parent_path().empty()) {
        // The error is not examined here: if the parents are still missing, mkdir() below fails.
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
    }
    // EEXIST is tolerated because another thread or process may have made the name in the
    // meantime; the closing lstat() then decides whether it is a real folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace foundation
