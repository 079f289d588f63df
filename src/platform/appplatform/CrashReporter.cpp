#include "platform/appplatform/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"

namespace appplatform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared by start(): a handler may not allocate or take locks.
char gDirectory[PATH_MAX];
struct sigaction gPrevious[NSIG];
std::atomic<bool> gStarted{false};
std::atomic_flag gReporting = ATOMIC_FLAG_INIT;
std::mutex gStartMutex;

const char* signalName(int signo) {
    switch (signo) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

// A small fixed buffer with the formatting the report needs; snprintf is not async-signal-safe.
class Line {
  public:
    Line& text(const char* s) {
        while (*s && length_ < sizeof buffer_) buffer_[length_++] = *s++;
        return *this;
    }
    Line& number(unsigned long long value, unsigned base = 10) {
        char digits[32];
        std::size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < sizeof digits);
        while (n > 0 && length_ < sizeof buffer_) buffer_[length_++] = digits[--n];
        return *this;
    }
    Line& signedNumber(long long value) {
        if (value < 0) {
            text("-");
            return number(0ULL - static_cast<unsigned long long>(value));
        }
        return number(static_cast<unsigned long long>(value));
    }
    const char* c_str() {
        buffer_[std::min(length_, sizeof buffer_ - 1)] = '\0';
        return buffer_;
    }
    void writeTo(int fd) const {
        std::size_t done = 0;
        while (done < length_) {
            const ssize_t n = ::write(fd, buffer_ + done, length_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    char buffer_[PATH_MAX + 64];
    std::size_t length_ = 0;
};

int openReportFile(long long now, pid_t pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        Line path;
        path.text(gDirectory).text("/crash-").signedNumber(now).text("-").number(static_cast<unsigned>(pid));
        if (attempt > 0) path.text("-").number(static_cast<unsigned>(attempt));
        path.text(".txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void writeReport(int signo, const siginfo_t* info) {
    const long long now = static_cast<long long>(::time(nullptr));
    const pid_t pid = ::getpid();
    const int fd = openReportFile(now, pid);
    if (fd < 0) return;

    Line header;
    header.text("crash report\nsignal: ")
        .number(static_cast<unsigned>(signo))
        .text(" ")
        .text(signalName(signo));
    header.text("\ntime: ").signedNumber(now).text("\npid: ").number(static_cast<unsigned>(pid));
    if (info != nullptr) {
        header.text("\ncode: ").signedNumber(info->si_code);
        // The faulting address means something only for faults the kernel raised.
        if (info->si_code > 0 && signo != SIGABRT) {
            header.text("\naddress: 0x").number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
        }
    }
    header.text("\nbacktrace:\n");
    header.writeTo(fd);

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
}

void onFatalSignal(int signo, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    // Only the first fatal signal is reported; another thread crashing meanwhile goes straight on.
    if (!gReporting.test_and_set()) writeReport(signo, info);

    // Hand the signal to whoever had it before.
    ::sigaction(signo, &gPrevious[signo], nullptr);
    if (info == nullptr || info->si_code <= 0) {
        // Sent by kill, raise or abort: send it again. It stays blocked until this handler returns.
        ::raise(signo);
    }
    // A fault the kernel raised happens again when the faulting instruction runs once more, now
    // under the previous handler.
    errno = savedErrno;
}

void installAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // someone has one
    const std::size_t size = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(SIGSTKSZ));
    stack_t stack{};
    stack.ss_sp = std::malloc(size);  // kept for the life of the process
    if (stack.ss_sp == nullptr) return;
    stack.ss_size = size;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, nullptr);
}

}  // namespace

std::filesystem::path CrashReporter::reportDirectory() {
    return foundation::dataDirectory() / "crash-reports";
}

bool CrashReporter::start() {
    std::lock_guard lock(gStartMutex);
    if (gStarted.load()) return true;

    const auto directory = reportDirectory();
    if (!foundation::ensureOwnFolder(directory, "the crash reports folder")) return false;
    std::error_code ec;
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
    const std::string text = directory.string();
    if (!std::filesystem::is_directory(directory) || text.size() >= sizeof gDirectory) return false;
    std::memcpy(gDirectory, text.c_str(), text.size() + 1);

    // The first backtrace() loads the unwinder, which allocates; do that now rather than in a
    // handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    installAlternateStack();

    for (int signo : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(signo, &action, &gPrevious[signo]);
    }
    gStarted.store(true);
    return true;
}

bool CrashReporter::isStarted() {
    return gStarted.load();
}

std::vector<std::filesystem::path> CrashReporter::reports() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(reportDirectory(), ec)) {
        const auto name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with("crash-") && name.ends_with(".txt")) {
            found.push_back(entry.path());
        }
    }
    // Names carry the time in seconds after "crash-"; compare that as a number.
    auto timeOf = [](const std::filesystem::path& path) {
        return std::strtoll(path.filename().c_str() + std::strlen("crash-"), nullptr, 10);
    };
    std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        const auto x = timeOf(a), y = timeOf(b);
        return x != y ? x < y : a.filename() < b.filename();
    });
    return found;
}

}  // namespace appplatform
