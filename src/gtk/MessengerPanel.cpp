#include "gtk/MessengerPanel.h"

#include "platform/chat/Messenger.h"
#include "platform/dispatch/Queue.h"

namespace gtkpresenter {

MessengerPanel::MessengerPanel() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    set_name("messenger");
    add_css_class("background");
    set_spacing(6);
    set_margin_top(20);
    header_.set_spacing(6);
    header_.set_margin_start(12);
    header_.set_margin_end(12);
    title_.set_hexpand(true);
    title_.set_xalign(0);
    title_.set_wrap(true);
    header_.append(title_);
    header_.append(close_);
    append(header_);
    conversation_.set_spacing(8);
    conversation_.set_margin_start(12);
    conversation_.set_margin_end(12);
    scroller_.set_child(conversation_);
    scroller_.set_vexpand(true);
    append(scroller_);
    composer_.set_spacing(6);
    composer_.set_margin_start(12);
    composer_.set_margin_end(12);
    composer_.set_margin_bottom(12);
    entry_.set_hexpand(true);
    entry_.set_placeholder_text("Write a message…");
    composer_.append(entry_);
    composer_.append(sendButton_);
    append(composer_);

    close_.signal_clicked().connect([] { chat::Messenger::shared()->hideMessenger(); });
    sendButton_.signal_clicked().connect([this] { send(); });
    entry_.signal_activate().connect([this] { send(); });
    // The stand-in reports from whichever thread changed it; show the change on the main queue.
    std::weak_ptr<bool> alive = alive_;
    chat::Messenger::shared()->setObserver([this, alive](const chat::Messenger::State&) {
        dispatch::postToMain([this, alive] {
            if (alive.lock()) sync();
        });
    });
    sync();
}

MessengerPanel::~MessengerPanel() { chat::Messenger::shared()->setObserver({}); }

void MessengerPanel::sync() {
    const auto state = chat::Messenger::shared()->state();
    set_visible(state.messengerVisible);
    if (state.messengerVisible) entry_.grab_focus();
}

void MessengerPanel::send() {
    const auto text = entry_.get_text();
    if (text.empty()) return;
    auto* message = Gtk::make_managed<Gtk::Label>(text);
    message->set_wrap(true);
    message->set_xalign(1);
    message->set_halign(Gtk::Align::END);
    conversation_.append(*message);
    entry_.set_text("");
}

}  // namespace gtkpresenter
