#include "platform/foundation/Paths.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/foundation/Bundle.h"

namespace foundation {

namespace {

// Makes every missing folder of `dir` with mode 0700, whatever the umask: they hold the user's data.
void createPrivateDirectories(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
    createPrivateDirectories(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
}

// ".<name>.XXXXXX": the temporary names writeFileAtomically makes.
bool isTemporaryNameOf(const std::string& candidate, const std::string& name) {
    const std::string prefix = "." + name + ".";
    return candidate.size() == prefix.size() + 6 && candidate.starts_with(prefix);
}

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

// Six characters for a temporary name, as mkstemp makes them.
std::string randomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter{0};
        const unsigned seed = counter.fetch_add(1) ^ static_cast<unsigned>(::getpid());
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<std::uint8_t>(seed >> (i * 5));
    }
    std::string suffix;
    for (const auto byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    std::filesystem::path candidate = base;
    std::error_code ec;
    // Bounded: a folder we cannot inspect answers "none" for every name.
    for (int n = 2; n < 100 && std::filesystem::symlink_status(candidate, ec).type() !=
                                   std::filesystem::file_type::not_found;
         ++n) {
        candidate = base + "-" + std::to_string(n);
    }
    return candidate;
}

std::filesystem::path dataDirectory() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    const auto id = Bundle::main()->stringForInfoKey("CFBundleIdentifier").value_or("quillmoret");
    auto dir = base / id;
    createPrivateDirectories(dir);
    return dir;
}

bool writeFileAtomically(const std::filesystem::path& path, const Data& bytes, unsigned mode) {
    // The folder may have been removed since the start (by the user, or a cleaner).
    createPrivateDirectories(path.parent_path());
    // Everything relative to the folder, and nothing through a link: the temporary file is made new
    // (O_EXCL) and the rename replaces whatever stands at the name, a link included, without
    // following it.
    const auto parent = path.parent_path();
    const int dirfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return false;
    const std::string name = path.filename().string();
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name + "." + randomSuffix();
        fd = ::openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        ::close(dirfd);
        errno = error;
        return false;
    }
    // The first step that fails says why; the clean-up after it must not overwrite that.
    int error = 0;
    auto step = [&error](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return error == 0;
    };
    step(::fchmod(fd, static_cast<mode_t>(mode)) == 0);
    std::size_t written = 0;
    while (error == 0 && written < bytes.size()) {
        errno = 0;
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (!step(n > 0)) break;
        written += static_cast<std::size_t>(n);
    }
    if (error == 0) step(::fsync(fd) == 0);
    step(::close(fd) == 0);
    if (error == 0) step(::renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) == 0);
    if (error != 0) {
        ::unlinkat(dirfd, temporary.c_str(), 0);
    } else {
        ::fsync(dirfd);
    }
    ::close(dirfd);
    errno = error;
    return error == 0;
}

void removeInterruptedWrites(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    std::error_code ec;
    std::filesystem::directory_iterator it(path.parent_path(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (isTemporaryNameOf(it->path().filename().string(), name)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace foundation
