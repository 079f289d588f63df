#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/chat/Messenger.h"

namespace gtkpresenter {

// The chat messenger: a panel over the window while the chat client says it is shown. It draws the
// conversation the client holds, as a phone messenger does (the person's messages on the right, the
// assistant's on the left, each with its time, the newest in view), the client's problem line, and
// a text field whose Send (or Enter) hands the text to the client. The conversation comes in pages:
// scrolling back to its start asks the client for the page before, which shows above without
// moving what is in view. A text longer than the service
// takes is not handed over: a hint says so and Send is off until it is short enough. A message the
// service refused shows why, with Edit (back into the field) and Delete. Closing it tells the client.
class MessengerPanel : public Gtk::Box {
  public:
    // The name the assistant goes by.
    static constexpr const char* kAssistantName = "Your Financial Assistant";
    // Who wrote a message, as a screen reader says it with the message.
    static constexpr const char* kPersonName = "You";
    static constexpr const char* kAssistantSpokenName = "Financial Assistant";
    static constexpr const char* kEntryLabel = "Message";
    static constexpr const char* kConversationLabel = "Conversation";

    MessengerPanel();
    ~MessengerPanel() override;

  private:
    void sync();
    void send();
    // The hint and Send follow the length of what is typed.
    void updateComposer();
    // Takes a refused message back into the field, ahead of anything typed meanwhile.
    void edit(const std::string& localId);
    // The conversation's rows, following the client's messages: only the rows of messages that
    // changed are built again, so a long conversation costs what changes, not its length.
    void showConversation(const std::vector<chat::Message>& conversation);
    // Asks for the page before the first message when the view is at its start.
    void loadOlderAtStart();
    Gtk::Widget* bubble(const chat::Message& message);
    // Keeps the newest message in view once the rows have their size.
    void scrollToNewest();
    void settle();

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box titles_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_{kAssistantName};
    Gtk::Label subtitle_{"Ask about budgeting, debt, loans and credit"};
    Gtk::Button close_{"Close"};
    Gtk::Label problem_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box conversation_{Gtk::Orientation::VERTICAL};
    Gtk::Label empty_{"Say hello: your Financial Assistant answers here."};
    Gtk::Label tooLong_{chat::Messenger::kTooLong};
    Gtk::Box composer_{Gtk::Orientation::HORIZONTAL};
    Gtk::Entry entry_;
    Gtk::Button sendButton_{"Send"};
    std::vector<chat::Message> shown_;  // what the rows show, to redraw only on a change
    std::vector<Gtk::Widget*> rows_;    // a row per shown message, in the same order
    bool olderAvailable_ = false;
    // While older rows take their sizes, the view keeps this distance from the conversation's end.
    std::optional<double> keepFromEnd_;
    bool visible_ = false;
    bool hadUser_ = false;
    bool stickToNewest_ = false;
    // The frame callback that holds the newest message in view while rows take their sizes, if on.
    guint settling_ = 0;
    int settledFrames_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gtkpresenter
