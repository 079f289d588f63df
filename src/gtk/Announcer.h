#pragma once

#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace gtkpresenter {

// Says a text that appears on the window (an error, a hint, an outage line) to a screen reader
// without taking the focus from where the person is. GTK 4.8 has no call for it, and tells a
// screen reader of no node that starts showing inside a window (only of a changed list of
// children, which Orca does not present); what Orca does present, whatever the node's role, is a
// new description of the node that has the focus. So the text becomes, for a moment, the focused
// node's description, once the focus has settled where the change put it; the node gets its own
// description back when the focus leaves it (silently: only the focused node's is read).
// Where the focus is about to move, the text goes onto the node it moves to first: Orca reads a
// node's description with the node as the focus comes, and would read it again as a change made
// just after. A text whose line has left the window by then (with its screen) is not said.
class Announcer {
  public:
    Announcer() = default;
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // Makes this the announcer of `window`, and `wake` what it calls when a text waits (the
    // window's owner then calls flush once its focus has settled).
    void serve(Gtk::Widget& window, std::function<void()> wake);
    // The text is said at the next flush, after any said before it that still waits; a text of
    // `source` (held weakly) only while `source` still shows then.
    void say(const std::string& text, GtkWidget* source = nullptr);
    // Says the waiting text, if any, on the node of `focus` (the window's focus widget, or the
    // widget about to take it); gives a node that no longer has the focus its own description back.
    void flush(GtkWidget* focus);
    // Whether a text waits to be said.
    bool waiting() const { return !pending_.empty(); }
    // The text that waits, if any.
    std::optional<std::string> waitingText() const;

    // Says `text` through the announcer of the window `from` is in; nothing where it has none.
    static void announce(Gtk::Widget& from, const std::string& text);
    // Says what waits through the announcer of `target`'s window on `target`, which is about to
    // take the focus.
    static void flushOnto(Gtk::Widget& target);
    // Says `line`'s text each time it comes into sight (shown, or its holder shown) holding one,
    // and again when another text takes its place while it shows.
    static void watch(Gtk::Label& line);
    // Sets `accessible`'s own description (none: nullopt), which an announcement lends out for a
    // while and gives back.
    static void describe(GtkAccessible* accessible, const std::optional<std::string>& text);

  private:
    void giveBack();

    struct Waiting {
        std::string text;
        GtkWidget* source = nullptr;  // weak; null once it is gone, or when none was named
        bool fromSource = false;
    };

    GtkWidget* window_ = nullptr;
    std::function<void()> wake_;
    std::vector<std::unique_ptr<Waiting>> pending_;  // (pointers: the weak references point into them)
    GtkWidget* described_ = nullptr;  // the node holding a said text as its description (weak)
};

}  // namespace gtkpresenter
