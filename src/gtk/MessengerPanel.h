#pragma once

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/chat/Messenger.h"

namespace gtkpresenter {

// The chat messenger: a panel over the window while the chat client says it is shown. It draws the
// conversation the client holds, as a phone messenger does (the person's messages on the right, the
// assistant's on the left, each with its time, the newest in view), the client's problem line, and
// a text field whose Send (or Enter) hands the text to the client. The conversation is a list view
// over a window of its messages, a few screens' worth around the place being read that moves as
// the person scrolls: only those rows are built, measured and drawn (the toolkit's list view
// itself would lay out up to 200 rows around its place, and a long message costs milliseconds to
// lay out), so a history of any length costs what shows. The conversation comes in pages:
// scrolling back to its start asks the client for the page before, which shows above while the
// message being read stays where it is. A text longer than the service
// takes is not handed over: a hint says so and Send is off until it is short enough. A message the
// service refused shows why, with Edit (back into the field) and Delete. Closing it tells the client.
// The conversation is one stop for Tab: on it the focus rests on one message at a time, which the
// arrow keys, Page Up and Down, Home and End move, and a screen reader reads with who wrote it and
// when.
class MessengerPanel : public Gtk::Box {
  public:
    // The name the assistant goes by.
    static constexpr const char* kAssistantName = "Your Financial Assistant";
    // Who wrote a message, as a screen reader says it with the message.
    static constexpr const char* kPersonName = "You";
    static constexpr const char* kAssistantSpokenName = "Financial Assistant";
    static constexpr const char* kEntryLabel = "Message";
    static constexpr const char* kConversationLabel = "Conversation";
    // The field holds at most this many characters: twice what the service takes, so that a paste
    // a little too long stays whole to be shortened. When it is full, a line says so.
    static constexpr int kComposerMaxChars = 2 * static_cast<int>(chat::Messenger::kMaxMessageBytes);
    static constexpr const char* kComposerFull = "The message box is full: nothing more can be typed or pasted.";
    // The line at the conversation's bottom edge while messages came below the place being read:
    // "1 new message", "2 new messages", ….
    static std::string newMessagesText(std::size_t count);

    MessengerPanel();
    ~MessengerPanel() override;

  private:
    class Item;
    void sync();
    void send();
    // The hints and Send follow the length of what is typed.
    void updateComposer();
    // Takes a refused message back into the field, ahead of anything typed meanwhile.
    void edit(const std::string& localId);
    // Follows the client's messages. Older ones arriving above move nothing in view; any other
    // change brings the window and the view to the newest.
    void showConversation(std::vector<chat::Message> conversation);
    // The list's model holds shown_[lo, hi); only the messages that differ are replaced, so that
    // the rows of the others stay.
    void setWindow(std::size_t lo, std::size_t hi);
    // Takes the next step's messages (stepFrom) into the window, below its last or above its first.
    void takeStep(bool down);
    // A step on one side, and rows let go on the other (trim) while it reaches a page past the view.
    void stepAndTrim(bool down);
    // Lets rows go from the window's top (or bottom) while that side still reaches a page past the
    // view, down to the window's size. True when some went.
    bool trim(bool top);
    // Moves the window with the view from the next frame on, a step a frame (stepWindow()).
    void followView();
    // The person scrolled back (wheel or keys): at the very top, the window or the conversation
    // takes in what comes before.
    void backAtTheTop();
    // A change of the client's is yet to be shown: the panel's conversation is behind the client's.
    bool changeWaiting() const;
    // Near the window's top or bottom, it takes in a few more messages on that side and lets some
    // go on the other while that side still reaches a page past the view; at the conversation's
    // start, it asks for the page before. Held at the newest, it fills in above up to a page past
    // the view. True when the window moved.
    bool stepWindow();
    // How many messages a step takes from shown_[from] down, or from shown_[from - 1] up.
    std::size_t stepFrom(std::size_t from, bool down) const;
    // The height of the list's row for the window's index-th message, or -1 while it has none.
    double rowHeight(std::size_t index) const;
    // Whether the view shows the newest message at its bottom.
    bool viewAtNewest() const;
    // Keeps the newest message in view once the rows have their size.
    void scrollToNewest();
    // The window and the view to the newest message, which the view then follows (End, the new
    // messages' line).
    void goToNewest();
    // The new messages' line follows unseen_: shown with the count while there are any, said
    // when the count changes (unless `say` is false).
    void showUnseen(bool say = true);
    // What is to be said of the replies in the state newer than any seen: those that came while
    // the panel was open, who wrote them and what. Those that came while it was closed are only
    // counted (fromAway_, awayCount_).
    std::string newReplies(const chat::Messenger::State& state);
    // Says how many came while the panel was closed, and where reading them starts.
    void sayWhatCameWhileAway();
    void settle();

    // Which message a row shows, as the focus remembers it: a message keeps its service number and
    // the person's its local id while its row is built again (sent, answered, marked).
    struct MessageKey {
        std::optional<std::int64_t> id;
        std::string localId;
        bool matches(const chat::Message& message) const;
    };
    // The conversation takes the focus (Tab, Shift+Tab): the message last visited while its row is
    // laid out, else the laid-out one nearest it, else the newest. False when there is none.
    bool enterConversation();
    // Moves the focus to shown_[index], bringing it into the window and the view.
    void focusMessage(std::size_t index);
    // A key pressed while the focus is on a message: moves it as the key says. False for other keys.
    bool moveFocus(guint keyval);
    // Where the remembered message is in shown_, if it is there.
    std::optional<std::size_t> currentIndex() const;
    bool conversationHasFocus() const;
    // The list's model changes only here, with lo_ and hi_ already saying what it holds after; a
    // row that had the focus hands it on to its message's new row (see placeFocus).
    void spliceItems(std::size_t at, std::size_t removed, const std::vector<Glib::RefPtr<Item>>& added);
    // Puts the focus on the remembered message's row once it is built (from the bind, or the
    // frame after). True when it has it. While the message is out of the window, the focus waits
    // on the list itself.
    bool placeFocus();
    bool focusWaitsOnList() const;
    // Scrolls the focused message's row into view.
    void revealFocus();

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box titles_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_{kAssistantName};
    Gtk::Label subtitle_{"Ask about budgeting, debt, loans and credit"};
    Gtk::Button close_{"Close"};
    Gtk::Label problem_;
    Gtk::ScrolledWindow scroller_;
    // The conversation with the new messages' line over its bottom edge. The line is said through
    // the window's announcer each time its count changes.
    Gtk::Overlay conversationArea_;
    Gtk::Box newBanner_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button newMessages_;
    // Messages that came while the person read further back.
    std::size_t unseen_ = 0;
    // The newest service number of the conversation as last shown (none before it came).
    std::optional<std::int64_t> newestSeen_;
    // The change being shown brings messages that came while the panel was closed; how many came
    // so, not yet said.
    bool fromAway_ = false;
    std::size_t awayCount_ = 0;
    // One item per message of the conversation, oldest first; the view builds rows for those near it.
    Glib::RefPtr<Gio::ListStore<Item>> items_;
    std::vector<chat::Message> shown_;  // the whole conversation as last shown
    std::size_t lo_ = 0, hi_ = 0;       // the window of it in the list's model
    // The message the focus is on in the conversation, or was on when it last left it.
    std::optional<MessageKey> current_;
    // The focus is to go to current_'s row as soon as it is built.
    bool focusPending_ = false;
    // A key brought the focused message into the window: the window takes no other step that frame.
    bool keyStepped_ = false;
    // The focused message is scrolled into view at the start of the frame this many from now.
    int revealIn_ = 0;
    class MessageList;
    MessageList& conversation_;
    Gtk::Label empty_{"Say hello: your Financial Assistant answers here."};
    Gtk::Label tooLong_{chat::Messenger::kTooLong};
    Gtk::Label full_{kComposerFull};
    Gtk::Box composer_{Gtk::Orientation::HORIZONTAL};
    Gtk::Entry entry_;
    Gtk::Button sendButton_{"Send"};
    bool olderAvailable_ = false;
    bool visible_ = false;
    bool hadUser_ = false;
    bool stickToNewest_ = false;
    bool personScrolled_ = false;  // the view moved by the person's hand since it was last put
    // The frame callback that holds the newest message in view while rows take their sizes, if on.
    guint settling_ = 0;
    // The frame callback that moves the window, if on.
    guint stepping_ = 0;
    // A change of the client's is to be shown at the main loop's next turn (set on the thread that
    // made it).
    std::shared_ptr<std::atomic<bool>> syncPosted_ = std::make_shared<std::atomic<bool>>(false);
    int settledFrames_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gtkpresenter
