#include "e2e/WindowSession.h"

#include <fcntl.h>
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string readAll(int fd, double seconds) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char buffer[256];
    while (Clock::now() < deadline) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            if (out.find('\n') != std::string::npos) break;
        } else if (n == 0) {
            break;
        } else if (errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return out;
}

// Starts a helper that reports something (a display number, a bus address) on a pipe, with the
// test's environment and `extra` entries ("NAME=value") in place of its own; what it prints goes
// to `log`.
pid_t spawnReporting(std::vector<std::string> argv, const std::string& fdMarker, std::string& reported,
                     const std::filesystem::path& log, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (auto& a : argv) {
        if (a == fdMarker) a = std::to_string(fds[1]);
        else if (a.find(fdMarker) != std::string::npos) a.replace(a.find(fdMarker), fdMarker.size(), std::to_string(fds[1]));
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    }
    reported = readAll(fds[0], 120);
    ::close(fds[0]);
    while (!reported.empty() && (reported.back() == '\n' || reported.back() == ' ')) reported.pop_back();
    if (reported.empty()) throw std::runtime_error(argv[0] + std::string(" reported nothing"));
    return pid;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How a process ended: its exit status, 128 + the signal that ended it, -1 when it had to be killed.
int endedWith(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits for `pid` to end by itself (after `signal`, when one is given).
int stop(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return -1;
    if (signal != 0) ::kill(pid, signal);
    // The program writes what it keeps on its way out: a busy machine can take seconds, and the
    // kill below only ends a hang.
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return endedWith(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    return -1;
}

// The program's window, titled "Quillmoret" or after the screen on top ("Quillmoret — Welcome").
constexpr const char* kWindowName = "^Quillmoret( .*)?$";

}  // namespace

WindowSession::WindowSession() {
    // A display number of our own, drawn at random: servers of other sessions in other network
    // namespaces do not see each other's sockets, and two on one number would share the socket file
    // that WebKit's sandboxed processes connect through.
    std::random_device device;
    for (int attempt = 0; attempt < 5 && xvfb_ <= 0; ++attempt) {
        const int number = std::uniform_int_distribution<int>(200, 29999)(device);
        const auto name = std::to_string(number);
        if (std::filesystem::exists("/tmp/.X11-unix/X" + name) || std::filesystem::exists("/tmp/.X" + name + "-lock"))
            continue;
        try {
            // -noreset: by default the server resets when its last client leaves, and the tools'
            // short connections (xdotool, import) leave it so while the program is still starting;
            // a program connecting during a reset is refused ("cannot open display").
            // -r: no key repeats. A typed key's release follows its press by tens of milliseconds,
            // but on a busy machine xdotool or the server may be held off longer than the repeat
            // delay (660 ms) between the two, and the server then types the key again by itself.
            xvfb_ = spawnReporting({"Xvfb", ":" + name, "-displayfd", "@FD@", "-screen", "0", "480x720x24", "-nolisten",
                                    "tcp", "-noreset", "-r"},
                                   "@FD@", display_, data_.path() / "xvfb.log");
        } catch (const std::runtime_error&) {
            xvfb_ = -1;
        }
    }
    if (xvfb_ <= 0) throw std::runtime_error("no virtual display could be started");
    display_ = ":" + display_;
    // The accessibility bus, which the bus starts when the program or a screen reader first asks for
    // it, puts its socket in the runtime folder (else in the home folder's cache, named after the
    // display): a folder of the session's own keeps each session's tree apart from every other's.
    const auto runtime = data_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    dbus_ = spawnReporting({"dbus-daemon", "--session", "--nofork", "--print-address=@FD@"}, "@FD@", bus_,
                           data_.path() / "bus.log", {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime.string()});
    std::filesystem::create_directories(screenshotFolder());
}

WindowSession::~WindowSession() {
    stop(program_);
    // What runs beside the window keeps nothing: it is not waited for.
    for (auto it = beside_.rbegin(); it != beside_.rend(); ++it) stop(*it, SIGKILL);
    stop(dbus_);
    stop(xvfb_);
}

std::vector<std::string> WindowSession::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_DATA_HOME=",
                                 "ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS=", "GDK_BACKEND="}) {
            if (entry.rfind(drop, 0) == 0) goto skip;
        }
        env.push_back(entry);
    skip:;
    }
    env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    env.push_back("DISPLAY=" + display_);
    env.push_back("GDK_BACKEND=x11");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
    env.push_back("XDG_DATA_HOME=" + data_.path().string());
    // The toolkit's libraries keep some allocations for the life of the process. The leak check at
    // a normal exit leaves thread-local storage unscanned: with the web engine's libraries loaded,
    // this compiler's leak checker misreads the loader's table of thread-local blocks and fails
    // itself, whatever the program did.
    // The test command's sanitizer options, whatever the shell that runs a single test has set: a
    // leak or an error at any exit fails the exit's status, as in the command's own run.
    env.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0");
    env.push_back(std::string("LSAN_OPTIONS=use_tls=0:suppressions=") + QUILLMORET_E2E_SUPPRESSIONS);
    env.push_back(std::string("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=") +
                  QUILLMORET_E2E_UBSAN_SUPPRESSIONS);
    return env;
}

pid_t WindowSession::spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    auto env = environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

std::size_t WindowSession::startBeside(const std::vector<std::string>& argv, const std::string& log) {
    beside_.push_back(spawn(argv, data_.path() / log));
    return beside_.size() - 1;
}

bool WindowSession::besideEnded(std::size_t number) {
    auto& pid = beside_.at(number);
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    return pid <= 0;
}

void WindowSession::signalBeside(std::size_t number, int signal) {
    // The tree from its root down, each process signalled before its children are looked for: a
    // process halted first starts no child meanwhile.
    std::vector<pid_t> pending{beside_.at(number)};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        if (pid <= 0 || ::kill(pid, signal) != 0) continue;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;) pending.push_back(child);
        }
    }
}

int WindowSession::run(const std::vector<std::string>& argv, double seconds) {
    return finish(spawn(argv, data_.path() / "tools.log"), seconds);
}

int WindowSession::finish(pid_t pid, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WindowSession::launch() {
    program_ = spawn({QUILLMORET_PROGRAM}, data_.path() / "program.log");
    // A sanitized build takes a while to start; the window appears once the toolkit is up. A
    // program that ended (it could not open the display) is not waited for.
    int status = 0;
    bool ended = false;
    const bool shown = waitUntil(
        [&] {
            ended = ended || ::waitpid(program_, &status, WNOHANG) == program_;
            return ended || run({"xdotool", "search", "--onlyvisible", "--name", kWindowName}) == 0;
        },
        240);
    if (ended) program_ = -1;
    if (!shown || ended) {
        throw std::runtime_error("the window did not appear:\n" + output() + "\nthe display server said:\n" +
                                 fileText(data_.path() / "xvfb.log"));
    }
    run({"xdotool", "mousemove", "370", "700"});
}

int WindowSession::quit(int signal) { return stop(program_, signal); }

int WindowSession::close() {
    // What a window manager sends when the title bar's close button is pressed: the window's
    // WM_DELETE_WINDOW protocol message. There is no window manager here, so the test sends it.
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return -1;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int sent = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            // The title as the toolkit sets it for window managers: UTF-8 ("Quillmoret — Home").
            Atom type = 0;
            int format = 0;
            unsigned long length = 0, after = 0;
            unsigned char* name = nullptr;
            if (XGetWindowProperty(display, children[i], XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                                   XInternAtom(display, "UTF8_STRING", False), &type, &format, &length, &after,
                                   &name) != Success || !name)
                continue;
            const bool ours = std::string_view(reinterpret_cast<const char*>(name), length).starts_with("Quillmoret");
            XFree(name);
            if (!ours) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            sent += XSendEvent(display, children[i], False, NoEventMask, &event) ? 1 : 0;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    if (sent == 0) return -1;
    return stop(program_, 0);
}

int WindowSession::ended() { return stop(program_, 0); }

int WindowSession::invokeAgain(const std::vector<std::string>& arguments, double seconds) {
    std::vector<std::string> argv{QUILLMORET_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return finish(spawn(argv, data_.path() / "second.log"), seconds);
}

void WindowSession::focusDesktop() {
    run({"xdotool", "search", "--maxdepth", "0", "--name", ".*", "windowfocus", "--sync"});
}

void WindowSession::click(double x, double y) {
    const auto sx = std::to_string(static_cast<int>(x)), sy = std::to_string(static_cast<int>(y));
    run({"xdotool", "mousemove", "--sync", sx, sy});
    // Let the toolkit see the pointer arrive before the button goes down.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    run({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void WindowSession::drag(double fromX, double fromY, double toX, double toY) {
    auto at = [](double v) { return std::to_string(static_cast<int>(v)); };
    run({"xdotool", "mousemove", "--sync", at(fromX), at(fromY)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run({"xdotool", "mousedown", "1"});
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        run({"xdotool", "mousemove", "--sync", at(fromX + (toX - fromX) * i / kSteps),
             at(fromY + (toY - fromY) * i / kSteps)});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    run({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void WindowSession::scroll(double x, double y, int notches) {
    run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // X buttons 4 and 5 are the wheel's up and down notches.
    for (int i = 0; i < std::abs(notches); ++i) {
        run({"xdotool", "click", notches > 0 ? "5" : "4"});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

void WindowSession::type(const std::string& text) { run({"xdotool", "type", "--delay", "60", text}); }

void WindowSession::key(const std::string& keysym) { run({"xdotool", "key", keysym}); }

std::filesystem::path screenshotFolder() {
    const char* folder = std::getenv("QUILLMORET_E2E_SHOTS_DIR");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path(QUILLMORET_E2E_SHOTS);
}

std::filesystem::path WindowSession::shoot(const std::string& name, const std::vector<std::string>& crop) {
    // The picture is taken into the session's own folder and read from there: two runs of the
    // same test in one build folder would otherwise write one file while the other reads it. The
    // copy for people to look at lands whole, under its name, by a rename.
    const auto shots = data_.path() / "shots";
    std::filesystem::create_directories(shots);
    const auto file = shots / (name + ".png");
    std::vector<std::string> argv = {"import", "-display", display_, "-window", "root"};
    argv.insert(argv.end(), crop.begin(), crop.end());
    argv.push_back(file.string());
    run(argv);
    const auto shown = screenshotFolder() / (name + ".png");
    const auto part = screenshotFolder() / ("." + name + "." + std::to_string(::getpid()) + ".part");
    std::error_code error;
    if (std::filesystem::copy_file(file, part, std::filesystem::copy_options::overwrite_existing, error))
        std::filesystem::rename(part, shown, error);
    if (error) std::filesystem::remove(part, error);
    return file;
}

std::filesystem::path WindowSession::screenshot(const std::string& name) {
    return shoot(name, {"-crop", "375x667+0+0", "+repage"});
}

std::filesystem::path WindowSession::screenshotDisplay(const std::string& name) { return shoot(name, {}); }

void WindowSession::resizeWindow(int width, int height) {
    run({"xdotool", "search", "--onlyvisible", "--name", kWindowName, "windowsize", std::to_string(width),
         std::to_string(height)});
}

std::string WindowSession::waitForAccessible(const std::string& expectations, double seconds) {
    const auto log = data_.path() / "accessible.log";
    std::filesystem::remove(log);
    // The script waits itself; the bound here only ends a script that hangs.
    const int status = finish(spawn({"/usr/bin/python3", QUILLMORET_E2E_ATSPI_SCRIPT, std::to_string(seconds), expectations}, log),
                              seconds + 60);
    if (status == 0) return {};
    const auto report = fileText(log);
    return report.empty() ? "the accessibility tree could not be read" : report;
}

bool WindowSession::recordFocusMoves() {
    focusMoves_ = data_.path() / "focus-moves.txt";
    startBeside({"/usr/bin/python3", QUILLMORET_E2E_ATSPI_SCRIPT, "--focus-moves", focusMoves_.string()}, "focus-moves.log");
    return waitUntil([&] { return focusMovesSince(0).find("listening\n") != std::string::npos; }, 120);
}

std::string WindowSession::focusMovesSince(std::size_t mark) const {
    const auto text = !focusMoves_.empty() && std::filesystem::exists(focusMoves_) ? fileText(focusMoves_) : std::string();
    return mark < text.size() ? text.substr(mark) : std::string();
}

bool WindowSession::waitForFocus(const std::string& namePattern) {
    const nlohmann::json node = {{"name_pattern", namePattern}, {"states", {"focused"}}};
    const auto report = waitForAccessible(nlohmann::json::array({node}).dump());
    if (!report.empty()) std::cerr << "no focus on " << namePattern << ":\n" << report << '\n';
    return report.empty();
}

bool WindowSession::waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool WindowSession::waitForChange(const Screenshot& before, int top, int height, const std::string& name) {
    if (!waitUntil([&] { return !Screenshot(screenshot(name)).sameAs(before, 0, top, 375, height); }, 120))
        return false;
    return waitUntilStill(name);
}

bool WindowSession::waitUntilStill(const std::string& name) {
    return waitUntilSettled(name, [](const Screenshot&) { return true; });
}

bool WindowSession::waitUntilSettled(const std::string& name, const std::function<bool(const Screenshot&)>& holds) {
    std::unique_ptr<Screenshot> last;
    return waitUntil(
        [&] {
            auto next = std::make_unique<Screenshot>(screenshot(name));
            const bool still = last && next->sameAs(*last, 0, 0, 375, 667);
            const bool held = holds(*next);
            last = std::move(next);
            return still && held;
        },
        120);
}

std::filesystem::path WindowSession::dataFolder() const { return data_.path() / QUILLMORET_BUNDLE_ID; }

std::string WindowSession::output() const {
    return fileText(data_.path() / "program.log");
}

std::string WindowSession::invocationOutput() const {
    return fileText(data_.path() / "second.log");
}

// ---- Screenshot

Screenshot::Screenshot(const std::filesystem::path& file) {
    GError* error = nullptr;
    pixbuf_ = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf_) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot read " + file.string() + ": " + message);
    }
}

Screenshot::~Screenshot() { g_object_unref(pixbuf_); }

int Screenshot::width() const { return gdk_pixbuf_get_width(pixbuf_); }
int Screenshot::height() const { return gdk_pixbuf_get_height(pixbuf_); }

namespace {
const guchar* pixel(GdkPixbuf* p, int x, int y) {
    return gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
}
}  // namespace

int Screenshot::darkPixels(int x, int y, int w, int h) const {
    int dark = 0;
    for (int j = std::max(0, y); j < std::min(height(), y + h); ++j) {
        for (int i = std::max(0, x); i < std::min(width(), x + w); ++i) {
            const guchar* p = pixel(pixbuf_, i, j);
            if ((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 < 128) ++dark;
        }
    }
    return dark;
}

int Screenshot::pixelsNear(int red, int green, int blue, int x, int y, int w, int h, int tolerance) const {
    int count = 0;
    for (int j = std::max(0, y); j < std::min(height(), y + h); ++j) {
        for (int i = std::max(0, x); i < std::min(width(), x + w); ++i) {
            const guchar* p = pixel(pixbuf_, i, j);
            if (std::abs(p[0] - red) <= tolerance && std::abs(p[1] - green) <= tolerance &&
                std::abs(p[2] - blue) <= tolerance)
                ++count;
        }
    }
    return count;
}

std::vector<int> Screenshot::linesAcross(int left, int right) const {
    auto light = [&](int i, int j) {
        const guchar* p = pixel(pixbuf_, i, j);
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 > 235;
    };
    std::vector<int> rows;
    for (int j = 0; j < height(); ++j) {
        if (!light(std::max(0, left - 8), j) || !light(std::min(width() - 1, right + 8), j)) continue;
        bool across = true;
        for (int i = left; i <= right && across; ++i) across = !light(i, j);
        if (across) rows.push_back(j);
    }
    return rows;
}

std::size_t Screenshot::colourCount() const {
    std::set<std::uint32_t> colours;
    for (int j = 0; j < height(); ++j) {
        for (int i = 0; i < width(); ++i) {
            const guchar* p = pixel(pixbuf_, i, j);
            colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return colours.size();
}

bool Screenshot::sameAs(const Screenshot& other, int x, int y, int w, int h, int dx, int dy) const {
    if (x < 0 || y < 0 || x + w > width() || y + h > height() || x - dx < 0 || y - dy < 0 ||
        x - dx + w > other.width() || y - dy + h > other.height())
        return false;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            if (std::memcmp(pixel(pixbuf_, i, j), pixel(other.pixbuf_, i - dx, j - dy), 3) != 0) return false;
        }
    }
    return true;
}

namespace {
bool near(int a, int b) { return std::abs(a - b) <= 24; }
}  // namespace

int Screenshot::pixelsOf(int red, int green, int blue, int x, int y, int w, int h, int tolerance) const {
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    int count = 0;
    for (int j = std::max(0, y); j < std::min(height(), y + h); ++j) {
        for (int i = std::max(0, x); i < std::min(width(), x + w); ++i) {
            const guchar* p = pixel(pixbuf_, i, j);
            if (close(p[0], red) && close(p[1], green) && close(p[2], blue)) ++count;
        }
    }
    return count;
}

int Screenshot::firstRowOf(int red, int green, int blue) const {
    for (int j = 0; j < height(); ++j) {
        int run = 0;
        for (int i = 0; i < width(); ++i) {
            const guchar* p = pixel(pixbuf_, i, j);
            run = (near(p[0], red) && near(p[1], green) && near(p[2], blue)) ? run + 1 : 0;
            if (run >= 20) return j;
        }
    }
    return -1;
}

}  // namespace e2e
