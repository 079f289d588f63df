#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

struct _GdkPixbuf;

namespace e2e {

class Screenshot;

// The real program in a real (virtual) display: an Xvfb server on a free display, a private D-Bus
// session bus, and `quillmoret` started with a fresh data folder. Input goes in as X events with
// xdotool at window points (the window sits at the display's origin); screenshots of the window go
// to the build folder for people to look at. Everything started here is stopped by the destructor.
class WindowSession {
  public:
    WindowSession();
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // The time-outs below only end a run that hangs: a sanitized program starting on a busy machine
    // takes a good part of a minute, and a passing run never comes near them.

    // Adds "NAME=value" to the environment of the programs started from now on.
    void addEnvironment(const std::string& entry) { extraEnvironment_.push_back(entry); }
    // Starts the program (the primary instance) and waits until its window is mapped.
    void launch();
    // Ends the program by `signal` (SIGTERM: as a session's end would), keeping its data for the
    // next launch; answers how it ended: its exit status, 128 + a signal that ended it, or -1 when
    // it did not end and was killed.
    int quit(int signal = SIGTERM);
    // Asks the window to close, as its title bar's close button does (the window manager's
    // WM_DELETE_WINDOW message), and answers how the program ended, as quit() does.
    int close();
    // Waits for the program to end by itself (after a key that closes it); answers as quit() does.
    int ended();
    // Runs the program again with `arguments`, as a second invocation, which hands them to the
    // running one and ends; answers its exit status.
    int invokeAgain(const std::vector<std::string>& arguments, double seconds = 240);
    // Runs a tool (e.g. xdotool, or a command that talks to the program) with the session's display,
    // bus and data folder; answers its exit status, -1 when it did not finish in `seconds`.
    int run(const std::vector<std::string>& argv, double seconds = 120);
    // Starts a program that keeps running beside the window (a screen reader), with the session's
    // display, bus and data folder, its output in the data folder's `log`; it is stopped with the
    // session. Answers its number for besideEnded.
    std::size_t startBeside(const std::vector<std::string>& argv, const std::string& log);
    // Whether the program startBeside started as `number` has ended (by itself: it is not stopped).
    bool besideEnded(std::size_t number);
    // Sends `signal` to the program startBeside started as `number` and to every process it
    // started in turn (SIGSTOP and SIGCONT halt and resume the whole of it).
    void signalBeside(std::size_t number, int signal);

    void click(double x, double y);
    // The left button pressed at one point, moved in steps to another and released there.
    void drag(double fromX, double fromY, double toX, double toY);
    // Notches of the mouse wheel at a point: positive turns down, negative up.
    void scroll(double x, double y, int notches);
    void type(const std::string& text);
    // Gives the keyboard focus to the display's root window, as when the person turns to the
    // desktop: the program's window is no longer the active one.
    void focusDesktop();
    void key(const std::string& keysym);
    // Takes a picture of the window and answers its file, the session's own; a copy lands as
    // <build>/e2e-screenshots/<name>.png for people to look at.
    std::filesystem::path screenshot(const std::string& name);
    // The same for the whole display (larger than the window).
    std::filesystem::path screenshotDisplay(const std::string& name);
    // Gives the program's window a new size, as a window manager would on maximising it.
    void resizeWindow(int width, int height);

    // Waits until the program's accessibility tree, read through AT-SPI as a screen reader reads it,
    // holds what `expectations` asks for (a JSON list, see atspi_tree.py). Empty when it does, else
    // what the tree held instead.
    std::string waitForAccessible(const std::string& expectations, double seconds = 120);
    // Waits until a control whose name matches `namePattern` (a regular expression) has the focus.
    // A screen that comes up gives the focus to one of its controls once the screens stand, so this
    // tells that clicks reach it (two pictures alike do not: a starved program draws nothing for a
    // while, its screens moving still, and a click while they move is dropped).
    bool waitForFocus(const std::string& namePattern);
    // Starts writing down, in the order the accessibility bus tells them, each node the focus comes
    // to ("focused<TAB>ROLE<TAB>NAME") and each new description of a node
    // ("described<TAB>NAME<TAB>TEXT"), a line each; a screen reader running behind may leave a
    // brief focus unsaid that another would say. Answers once it listens.
    bool recordFocusMoves();
    // What it wrote from `mark` (a size of what it had written) on.
    std::string focusMovesSince(std::size_t mark) const;

    // Polls `condition` every 100 ms until it holds or `seconds` pass. `seconds` only ends a hung
    // test: the window tests give at least 120, which a passing run never nears even on two busy cores.
    static bool waitUntil(const std::function<bool()>& condition, double seconds);
    // Waits until the window shows something else than `before` in the band of `height` rows from
    // `top`, then until the whole window holds still (a transition has ended); the pictures go
    // under `name`.
    bool waitForChange(const Screenshot& before, int top, int height, const std::string& name);
    // Waits until two pictures of the whole window in a row are the same (nothing moves).
    bool waitUntilStill(const std::string& name);
    // Waits until `holds` is true of a picture of the whole window that is the same as the one
    // before it. A position or colour read there is read from a screen that has stopped moving,
    // never from a frame of a transition (a fade draws the page lighter, and its edges elsewhere).
    // `holds` sees every picture taken on the way, settled or not, so that it can also count what
    // passes; what it reads last is read from the settled one.
    bool waitUntilSettled(const std::string& name, const std::function<bool(const Screenshot&)>& holds);

    const std::filesystem::path& dataHome() const { return data_.path(); }
    // The program's data folder for the build's environment.
    std::filesystem::path dataFolder() const;
    // What the program printed so far.
    std::string output() const;
    // What the second invocations (invokeAgain) printed so far, one after another.
    std::string invocationOutput() const;

  private:
    std::vector<std::string> environment() const;
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log);
    // Waits for `pid` to exit (killing it after `seconds`); its exit status, -1 when it did not exit.
    int finish(pid_t pid, double seconds);

    std::vector<std::string> extraEnvironment_;
    testsupport::TempDir data_;
    std::string display_;
    std::string bus_;
    std::filesystem::path shoot(const std::string& name, const std::vector<std::string>& crop);

    pid_t xvfb_ = -1;
    pid_t dbus_ = -1;
    pid_t program_ = -1;
    std::vector<pid_t> beside_;  // see startBeside, in the order started
    std::filesystem::path focusMoves_;  // see recordFocusMoves
};

// The pattern of a control's name while a text said as the focus came to it may be in its name,
// as it is until the focus leaves ("Close, Quillmoret could not be reached. …").
inline std::string withItsText(const std::string& name) { return "^" + name + "(, |$)"; }

// Where the screenshots go: the build's folder, or QUILLMORET_E2E_SHOTS_DIR where it is set (the
// same test run several times side by side keeps its pictures apart).
std::filesystem::path screenshotFolder();

// Pixels of a saved screenshot.
class Screenshot {
  public:
    explicit Screenshot(const std::filesystem::path& file);
    ~Screenshot();
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;
    int width() const;
    int height() const;
    // How many pixels in the rectangle are darker than mid-grey (text, lines, dark fills).
    int darkPixels(int x, int y, int width, int height) const;
    // How many pixels in the rectangle are about this colour (text of a known colour).
    int pixelsNear(int red, int green, int blue, int x, int y, int width, int height, int tolerance = 24) const;
    // The rows (from the top) holding a line that is not light from `left` to `right` while the
    // pixels 8 points beyond either end are: the borders of a form's fields, not a full-width bar.
    std::vector<int> linesAcross(int left, int right) const;
    // How many distinct colours the picture holds (a blank window has one or two).
    std::size_t colourCount() const;
    // Whether the rectangle at (x, y) here holds the same pixels as `other`'s at (x - dx, y - dy).
    bool sameAs(const Screenshot& other, int x, int y, int width, int height, int dx = 0, int dy = 0) const;
    // The first row (from the top) holding a run of 20 pixels of about this colour; -1 when none.
    int firstRowOf(int red, int green, int blue) const;
    // How many pixels in the rectangle are within `tolerance` of this colour in each channel.
    int pixelsOf(int red, int green, int blue, int x, int y, int width, int height, int tolerance = 24) const;

  private:
    ::_GdkPixbuf* pixbuf_;
};

}  // namespace e2e
