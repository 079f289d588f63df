#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>

namespace gtkpresenter {

// The chat messenger: a panel over the window while the chat stand-in says it is shown, holding a
// conversation kept on this machine. Closing it tells the stand-in.
class MessengerPanel : public Gtk::Box {
  public:
    MessengerPanel();
    ~MessengerPanel() override;

  private:
    void sync();
    void send();

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label title_{"Chat with your Financial Assistant"};
    Gtk::Button close_{"Close"};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box conversation_{Gtk::Orientation::VERTICAL};
    Gtk::Box composer_{Gtk::Orientation::HORIZONTAL};
    Gtk::Entry entry_;
    Gtk::Button sendButton_{"Send"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gtkpresenter
