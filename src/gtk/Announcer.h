#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

namespace gtkpresenter {

// Says a text that appears on the window (an error, a hint, an outage line) to a screen reader
// without taking the focus from where the person is typing. GTK has no call for it: the announcer
// is one node with the alert role, out of the tree while it says nothing, which comes into it
// holding the text; screen readers present an alert as it starts showing, whatever has the focus.
// It keeps showing the last text until the next, or until the screen changes (quiet).
class Announcer : public Gtk::Widget {
  public:
    Announcer();
    ~Announcer() override;

    // Makes this the announcer of the window `widget` belongs to.
    void serve(Gtk::Widget& window);
    void say(const std::string& text);
    void quiet();

    // Says `text` through the announcer of the window `from` is in; nothing where it has none.
    static void announce(Gtk::Widget& from, const std::string& text);
    // Says `line`'s text each time it comes into sight (shown, or its holder shown) holding one.
    static void watch(Gtk::Label& line);

  private:
    bool showing_ = false;
};

}  // namespace gtkpresenter
