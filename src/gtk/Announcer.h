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
// new description of the node that has the focus.
//
// What a screen reader hears must not depend on how far behind it runs. Orca reads a focused node
// as it is when it comes to a focus event of that node, which may be long after the event (an old
// one: the focus may have been there before, and come back), and it says each change of the
// node's description that comes after, whatever it read. So the text is said on the node that has
// the focus, once the focus has settled there, as a change for a moment: the node's description
// becomes the text and at once what it was. A screen reader that reads the node late never reads
// the text with it, and one that has come to the node hears the text once, as the change. A
// node's own description (describe) that changes while it has the focus waits for the focus to
// leave, and the new one is said as a text that appeared. A text whose line has left the window
// by the time the focus settles (with its screen) is not said.
//
// A text that waits for the focus to come to a control, or that comes after it before the person
// has pressed a key or a button, goes in the control's name instead, after its own, for as long as
// the focus stays there. A screen reader still behind, taking up the
// change of screens, may never present a change of a node it has not come to yet: with many events
// waiting, Orca drops every change of a node other than the one it has as focused before it takes
// up the next focus, so a change made for a moment would be lost. What it reads with the focus it
// always says, and it says a new name of the focused node only when the name differs from the one
// it read with the focus: the text is said once, with the focus or as the change, however far
// behind the reader runs. (It keeps no such record of descriptions, which is why the name carries
// it.) A text waiting as the focus comes, the screens at rest, goes in the name before the toolkit
// tells of the focus; one that comes after, at once. The name is given back as the focus
// leaves, after the focus has gone, so that the giving back is no news of the node it has. (A list
// item or a label keeps its name: Orca passes over their new names, so a text there is said as a
// change.)
class Announcer {
  public:
    Announcer() = default;
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // Makes this the announcer of `window`, and `wake` what it calls when a text waits (the
    // window's owner then calls flush once its focus has settled). `atRest` tells whether the
    // window's screens are at rest, so that a focus coming now is one that stays (none: always).
    void serve(Gtk::Widget& window, std::function<void()> wake, std::function<bool()> atRest = {});
    // The text is said at the next flush, after any said before it that still waits; a text of
    // `source` (held weakly) only while `source` still shows then.
    void say(const std::string& text, GtkWidget* source = nullptr);
    // Says the waiting text, if any, on the node of `focus`, the window's focus widget; gives a
    // node that no longer has the focus its own description back.
    void flush(GtkWidget* focus);
    // The person pressed a key or a button (the window's own presses are seen here): what comes
    // next answers it, with the focus where it stays, and no longer comes with the focus.
    void acted();
    // Whether a text waits to be said.
    bool waiting() const { return !pending_.empty(); }
    // The text that waits, if any.
    std::optional<std::string> waitingText() const;

    // Says `text` through the announcer of the window `from` is in; nothing where it has none.
    static void announce(Gtk::Widget& from, const std::string& text);
    // Says `line`'s text each time it comes into sight (shown, or its holder shown) holding one,
    // and again when another text takes its place while it shows.
    static void watch(Gtk::Label& line);
    // Sets `accessible`'s own description (none: nullopt), which an announcement lends out for a
    // while and gives back. On the node that has the focus it waits for the focus to leave.
    static void describe(GtkAccessible* accessible, const std::optional<std::string>& text);
    // Sets `accessible`'s own name (none: nullopt), which an announcement may lend out while the
    // focus stays on the node (see above).
    static void name(GtkAccessible* accessible, const std::optional<std::string>& text);
    // Sets a description that is the node's value (a wheel's "July"): it changes with the value
    // while the node has the focus, as the value does.
    static void describeValue(GtkAccessible* accessible, const std::optional<std::string>& text);
    // Says `text`, a value the node turned to, where the node has the focus: a value that is only
    // a number (a day, a year) has no description to change, and the toolkit tells a screen reader
    // of no change of a value.
    static void sayValue(GtkAccessible* accessible, const std::string& text);

  private:
    // A text and the line that shows it (weak; null once gone, or when none was named).
    struct Sourced {
        std::string text;
        GtkWidget* source = nullptr;
        bool fromSource = false;
    };
    using Texts = std::vector<std::unique_ptr<Sourced>>;  // (pointers: weak references point into them)

    static void watchSource(Sourced& sourced);
    static void unwatchSource(Sourced& sourced);
    // The node the screen reader has as focused for the window's focus widget, if any.
    GtkWidget* focusedNode() const;
    // The window's focus moved: a node holding a text in its name gets its own back.
    static void focusMoved(GtkWindow* window, GParamSpec*, gpointer self);
    // The focus is coming to `node` (named through `name`), before the toolkit tells of it.
    static void entering(GtkEventControllerFocus* controller, gpointer);
    void enter(GtkWidget* node);
    // The texts waiting whose lines still show, together.
    std::string textToSay() const;
    // Says a text on `node`, to which the focus has just come, in its name: `named` is its own
    // name `own` with the text.
    void sayInName(GtkWidget* node, const std::string& own, const std::string& named);
    void giveNameBack();
    static void setName(GtkAccessible* accessible, const std::optional<std::string>& text);
    // The node's own description changed (to `text`) while it has the focus.
    void ownChanged(GtkWidget* node, const std::optional<std::string>& text);
    // Says `text` on `node`, which has the focus, as a change for a moment.
    void sayAsChange(GtkWidget* node, const std::string& text);
    void giveBack();
    void setHeld(GtkWidget* node);

    GtkWidget* window_ = nullptr;
    std::function<void()> wake_;
    Texts pending_;
    // The node that has the focus while its own description changed (weak): it has none until
    // the focus leaves.
    GtkWidget* held_ = nullptr;
    // The node the focus came to, until the person next presses a key or a button (weak).
    GtkWidget* arrival_ = nullptr;
    std::vector<GtkEventController*> controllers_;
    // The node whose name holds a text (weak), its own name, and the name it was given.
    GtkWidget* named_ = nullptr;
    std::string ownName_;
    std::string givenName_;
    // The name was given as the focus came, with the texts still waiting: said with the focus.
    bool withFocus_ = false;
    // The node the focus is coming to with a text in its name, while the toolkit has not moved
    // the focus yet (weak), its own name and the name it was given.
    GtkWidget* entered_ = nullptr;
    std::string enteredOwn_;
    std::string enteredName_;
    std::function<bool()> atRest_;
    gulong focusHandler_ = 0;
};

}  // namespace gtkpresenter
