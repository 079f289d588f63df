#include "gtk/MessengerPanel.h"

#include "gtk/Announcer.h"
#include "gtk/NodeWidgets.h"

#include <glibmm/datetime.h>
#include <glibmm/extraclassinit.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include "platform/dispatch/Queue.h"

namespace gtkpresenter {

namespace {

// The look of a phone messenger: the person's bubbles in the app's blue, the assistant's in grey.
constexpr const char* kStyle = R"css(
.messenger-header { padding: 6px 12px; border-bottom: 1px solid #d8dce3; }
.messenger-title { font-weight: bold; font-size: 16px; }
.messenger-subtitle { font-size: 11px; color: #6b7280; }
.messenger-problem { background: #f8d7d2; color: #a4262c; padding: 6px 12px; font-size: 12px; }
.messenger-empty { color: #6b7280; font-size: 12px; margin-top: 24px; }
.bubble { border-radius: 16px; padding: 7px 11px; }
.bubble-person { background: #005eff; color: #ffffff; }
.bubble-assistant { background: #dcdfe5; color: #1f2329; }
.bubble-time { font-size: 10px; color: #6b7280; margin: 0 6px; }
.bubble-unsent { color: #a4262c; }
.bubble-refusal { color: #a4262c; font-size: 11px; margin: 0 6px; }
.bubble-action { font-size: 11px; padding: 0 6px; min-height: 0; }
.messenger-too-long { color: #a4262c; font-size: 11px; margin: 0 12px; }
/* A message takes the focus only from the keys, so its ring shows whenever it has it: the window's
   own focus-visible flag misses the keys the window handles itself. */
.messenger-conversation > row:focus .bubble { outline: 2px solid #1f2329; outline-offset: 2px; }
/* The ring round the bubble is the one mark: the toolkit's faint one round the whole row goes. */
.messenger-conversation > row:focus, .messenger-conversation > row:focus-visible { outline: none; }
.messenger-new { background: #005eff; color: #ffffff; border-radius: 14px; padding: 4px 14px; font-size: 12px; }
)css";

void installStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// "2:05 PM" today, "May 1, 2:05 PM" on another day, in local time.
Glib::ustring timeText(double seconds) {
    auto when = Glib::DateTime::create_now_local(static_cast<gint64>(seconds));
    auto today = Glib::DateTime::create_now_local();
    if (!when) return "";
    const bool sameDay = when.get_year() == today.get_year() && when.get_day_of_year() == today.get_day_of_year();
    return when.format(sameDay ? "%-l:%M %p" : "%b %-e, %-l:%M %p");
}

// A bubble's text wraps at this many characters.
constexpr int kBubbleChars = 28;

// Whether a line of the text is at least as long as a bubble's line.
bool fillsLine(const std::string& text) {
    int chars = 0;
    for (const char c : text) {
        if (c == '\n') {
            chars = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars >= kBubbleChars) {
            return true;
        }
    }
    return false;
}

// One message as a row of the conversation: built once for a place in the view, then filled with
// whichever message comes to that place as the view scrolls.
//
// The bubble is as wide as its text and no wider, on the row's left or right, and it places its
// column there itself rather than by alignment or a box: the toolkit measures a wrapped text
// aligned in a wider space, or in a row of boxes, for the narrowest width that keeps its height,
// trying a dozen widths, each a new layout of the whole text. Here the text is measured at the
// width it is drawn at, and nowhere else.
//
// The list's row around it is where the focus rests in the conversation: a list item named by who
// wrote the message, when, and what it says, with a ring round the bubble while it has the focus.
class Bubble : public Gtk::Widget {
  public:
    // `focused` hears the message's service number and local id when the focus comes to one of its
    // buttons.
    Bubble(const std::function<void(const std::string&)>& edit,
           const std::function<void(std::optional<std::int64_t>, const std::string&)>& focused)
        : Glib::ObjectBase("QuillmoretMessengerBubble"), Gtk::Widget() {
        // Only a holder: a screen reader passes through it to the message (it would be named by
        // its type otherwise).
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_enter().connect([this, focused] { focused(id_, localId_); });
        add_controller(focus);
        column_.set_parent(*this);
        // A widget lets go of its children itself, also when the toolkit disposes of it first
        // (the list's rows when the list goes).
        signal_destroy().connect([this] {
            if (column_.get_parent()) column_.unparent();
        });
        column_.set_spacing(2);
        set_margin_top(4);
        text_.set_wrap(true);
        text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        text_.set_max_width_chars(kBubbleChars);
        text_.set_xalign(0);
        text_.set_selectable(false);
        text_.add_css_class("bubble");
        column_.append(text_);
        // A screen reader hears the time with the text (below); the time line, which says it
        // again, is left out.
        gtk_accessible_update_state(GTK_ACCESSIBLE(time_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        time_.add_css_class("bubble-time");
        column_.append(time_);
        reason_.add_css_class("bubble-refusal");
        reason_.set_wrap(true);
        reason_.set_max_width_chars(34);
        reason_.set_xalign(1);
        reason_.set_halign(Gtk::Align::END);
        column_.append(reason_);
        actions_.set_spacing(4);
        actions_.set_halign(Gtk::Align::END);
        for (auto* button : {&edit_, &remove_}) {
            button->add_css_class("flat");
            button->add_css_class("bubble-action");
            actions_.append(*button);
        }
        edit_.signal_clicked().connect([this, edit] { edit(localId_); });
        remove_.signal_clicked().connect([this] { chat::Messenger::shared()->withdrawMessage(localId_); });
        column_.append(actions_);
    }

    void show(const chat::Message& message) {
        using Delivery = chat::Message::Delivery;
        const bool mine = message.author == chat::Message::Author::Person;
        localId_ = message.localId;
        id_ = message.id;
        if (mine != mine_) {
            mine_ = mine;
            queue_allocate();
        }
        text_.set_text(message.text);
        // A wrapped label finds its narrowest width by laying its text out at no width at all: a
        // line for nearly every character, which for a message of a few thousand characters costs
        // tens of milliseconds each time the row is measured. A text that fills a line is as wide
        // as a bubble's line instead, at least and at most: its narrowest and widest layouts are
        // then one, at the width it is drawn at. A shorter one keeps its own width.
        text_.set_width_chars(fillsLine(message.text) ? kBubbleChars : -1);
        text_.remove_css_class(mine ? "bubble-assistant" : "bubble-person");
        text_.add_css_class(mine ? "bubble-person" : "bubble-assistant");
        const Glib::ustring when = timeText(message.time);
        // The line under the bubble sets its status off with a dot; a screen reader would say the
        // dot by its name, so it hears the status as a phrase of its own ("…, 7:32 AM, not sent yet").
        const char* status = message.delivery == Delivery::Unsent    ? "Not sent yet"
                             : message.delivery == Delivery::Sending ? "Sending"
                             : message.delivery == Delivery::Refused ? "Not sent"
                                                                     : nullptr;
        Glib::ustring caption = when, spokenCaption = when;
        if (status) {
            caption += Glib::ustring("  ·  ") + status + (message.delivery == Delivery::Sending ? "…" : "");
            spokenCaption += Glib::ustring(", ") + Glib::ustring(status).lowercase();
        }
        time_.set_text(caption);
        time_.set_halign(mine ? Gtk::Align::END : Gtk::Align::START);
        const bool unsent = message.delivery == Delivery::Unsent || message.delivery == Delivery::Refused;
        if (unsent)
            time_.add_css_class("bubble-unsent");
        else
            time_.remove_css_class("bubble-unsent");
        // Who wrote it and when, before the text ("You, 11:24 AM: …").
        const Glib::ustring spoken = Glib::ustring(mine ? MessengerPanel::kPersonName : MessengerPanel::kAssistantSpokenName) +
                                     ", " + spokenCaption + ": " + message.text;
        gtk_accessible_update_property(GTK_ACCESSIBLE(text_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(), -1);
        // The list's row around it, which takes the focus, is named by its message too.
        if (auto* row = get_parent()) {
            gtk_accessible_update_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(), -1);
            // A click on a message does not move the focus to it.
            row->set_focus_on_click(false);
        }
        const bool refused = message.delivery == Delivery::Refused;
        reason_.set_text(refused ? message.refusal : "");
        reason_.set_visible(refused);
        actions_.set_visible(refused);
    }

    ~Bubble() override {
        if (column_.get_parent()) column_.unparent();
    }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        if (orientation == Gtk::Orientation::VERTICAL && forSize >= 0) forSize = columnWidth(forSize);
        // Its width does not depend on a height.
        if (orientation == Gtk::Orientation::HORIZONTAL) forSize = -1;
        column_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    }

    void size_allocate_vfunc(int width, int height, int baseline) override {
        const int column = columnWidth(width);
        column_.size_allocate(Gtk::Allocation(mine_ ? width - column : 0, 0, column, height), baseline);
    }

  private:
    // The column's width in `width`: its natural width when that fits.
    int columnWidth(int width) const {
        int narrowest = 0, widest = 0, unused = 0;
        column_.measure(Gtk::Orientation::HORIZONTAL, -1, narrowest, widest, unused, unused);
        return std::max(narrowest, std::min(width, widest));
    }

    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    bool mine_ = false;
    Gtk::Label text_;
    Gtk::Label time_;
    Gtk::Label reason_;
    Gtk::Box actions_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button edit_{"Edit"};
    Gtk::Button remove_{"Delete"};
    std::string localId_;
    std::optional<std::int64_t> id_;
};

}  // namespace

// The conversation's list, one stop for Tab: coming in, the focus goes to a message's row that the
// panel chooses; from there Tab goes on to the message's own buttons (a refused one's Edit and
// Delete), then out of the list, and Shift+Tab back to the row, then out. (The toolkit's list would
// stop at every row.)
class MessengerPanel::MessageList : public Glib::ExtraClassInit, public Gtk::ListView {
  public:
    explicit MessageList(std::function<bool()> enter)
        : Glib::ObjectBase("QuillmoretMessageList"), Glib::ExtraClassInit(&classInit), Gtk::ListView(),
          enter_(std::move(enter)) {}

  private:
    static void classInit(void* klass, void*) { GTK_WIDGET_CLASS(klass)->focus = &focus; }
    static gboolean focus(GtkWidget* widget, GtkDirectionType direction) {
        auto* self = dynamic_cast<MessageList*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)));
        if (!self) return FALSE;
        // The focus waits on the list itself (its message's row went out with the view): Tab and
        // Shift+Tab go on out of the conversation, as from the message.
        if (gtk_widget_is_focus(widget)) return FALSE;
        auto* row = gtk_widget_get_focus_child(widget);
        if (!row) return self->enter_();
        auto* message = gtk_widget_get_first_child(row);
        if (gtk_widget_is_focus(row))
            return direction == GTK_DIR_TAB_FORWARD && message && gtk_widget_child_focus(message, direction);
        if (message && gtk_widget_child_focus(message, direction)) return TRUE;
        return direction == GTK_DIR_TAB_BACKWARD && gtk_widget_grab_focus(row);
    }
    std::function<bool()> enter_;
};

// A message of the conversation as the list's model holds it.
class MessengerPanel::Item : public Glib::Object {
  public:
    static Glib::RefPtr<Item> create(const chat::Message& message) {
        return Glib::make_refptr_for_instance<Item>(new Item(message));
    }
    const chat::Message message;
    // The row showing it while the list has one built for it.
    Gtk::Widget* row = nullptr;

  private:
    explicit Item(const chat::Message& message) : message(message) {}
};

MessengerPanel::MessengerPanel()
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      conversation_(*Gtk::make_managed<MessageList>([this] { return enterConversation(); })) {
    installStyle();
    set_name("messenger");
    add_css_class("background");
    set_margin_top(20);
    header_.add_css_class("messenger-header");
    header_.set_spacing(6);
    title_.add_css_class("messenger-title");
    title_.set_xalign(0);
    subtitle_.add_css_class("messenger-subtitle");
    subtitle_.set_xalign(0);
    titles_.set_hexpand(true);
    titles_.append(title_);
    titles_.append(subtitle_);
    header_.append(titles_);
    close_.set_valign(Gtk::Align::CENTER);
    header_.append(close_);
    append(header_);
    problem_.add_css_class("messenger-problem");
    problem_.set_xalign(0);
    problem_.set_wrap(true);
    problem_.set_visible(false);
    Announcer::watch(problem_);
    append(problem_);
    empty_.add_css_class("messenger-empty");
    empty_.set_wrap(true);
    empty_.set_visible(false);
    append(empty_);
    items_ = Gio::ListStore<Item>::create();
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& row) {
        row->set_activatable(false);
        // The toolkit's row takes the focus only when it is selectable; the model selects nothing.
        row->set_selectable(true);
        row->set_child(*Gtk::make_managed<Bubble>([this](const std::string& localId) { edit(localId); },
                                                  [this](std::optional<std::int64_t> id, const std::string& localId) {
                                                      current_ = MessageKey{id, localId};
                                                  }));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& row) {
        auto item = std::dynamic_pointer_cast<Item>(row->get_item());
        auto* bubble = dynamic_cast<Bubble*>(row->get_child());
        if (!item || !bubble) return;
        bubble->show(item->message);
        item->row = bubble;
        // The message the focus waits for, or waits on the list for: it goes there once the list
        // has placed the row.
        if (current_ && current_->matches(item->message) && (focusPending_ || focusWaitsOnList())) {
            focusPending_ = true;
            followView();
        }
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& row) {
        auto item = std::dynamic_pointer_cast<Item>(row->get_item());
        if (item && item->row == row->get_child()) item->row = nullptr;
    });
    gtk_accessible_update_property(GTK_ACCESSIBLE(conversation_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kConversationLabel, -1);
    conversation_.add_css_class("messenger-conversation");
    conversation_.set_model(Gtk::NoSelection::create(items_));
    conversation_.set_factory(factory);
    conversation_.set_margin_start(10);
    conversation_.set_margin_end(10);
    conversation_.set_margin_top(8);
    conversation_.set_margin_bottom(8);
    scroller_.set_child(conversation_);
    scroller_.set_vexpand(true);
    // The keys go to the messages themselves (the list is the stop for Tab, see MessageList); the
    // toolkit's scroll bars (named by their types) are left out of the tree.
    scroller_.set_focusable(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(scroller_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kConversationLabel, -1);
    for (auto* bar : {scroller_.get_hscrollbar(), scroller_.get_vscrollbar()})
        gtk_accessible_update_state(GTK_ACCESSIBLE(bar->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    conversationArea_.set_child(scroller_);
    conversationArea_.set_vexpand(true);
    // Only a holder: a screen reader passes through it (it would be named by its type otherwise).
    g_object_set(conversationArea_.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
    // An alert holding a button named by its line (the line is said through the window's announcer:
    // a screen reader presents no alert that appears inside a window under GTK 4.8).
    g_object_set(newBanner_.gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr);
    newBanner_.set_halign(Gtk::Align::CENTER);
    newBanner_.set_valign(Gtk::Align::END);
    newBanner_.set_margin_bottom(8);
    newMessages_.add_css_class("messenger-new");
    newMessages_.set_focus_on_click(false);
    newMessages_.signal_clicked().connect([this] {
        // The keys go on in the conversation, on the newest message.
        if ((newMessages_.has_focus() || conversationHasFocus()) && !shown_.empty())
            focusMessage(shown_.size() - 1);
        else
            goToNewest();
    });
    newBanner_.append(newMessages_);
    newBanner_.set_visible(false);
    conversationArea_.add_overlay(newBanner_);
    append(conversationArea_);
    composer_.set_spacing(6);
    composer_.set_margin_start(12);
    composer_.set_margin_end(12);
    composer_.set_margin_top(6);
    composer_.set_margin_bottom(12);
    entry_.set_hexpand(true);
    entry_.set_placeholder_text("Write a message…");
    // The toolkit would name the field by its type: a screen reader calls it what it is for.
    Announcer::name(GTK_ACCESSIBLE(entry_.gobj()), kEntryLabel);
    composer_.append(entry_);
    composer_.append(sendButton_);
    entry_.set_max_length(kComposerMaxChars);
    for (auto* hint : {&tooLong_, &full_}) {
        hint->add_css_class("messenger-too-long");
        hint->set_xalign(0);
        hint->set_wrap(true);
        hint->set_visible(false);
        Announcer::watch(*hint);
        append(*hint);
    }
    append(composer_);

    // Once new rows have their size, the newest goes into view, unless the person scrolled back to
    // read; a new message brings the view down again.
    scroller_.get_vadjustment()->signal_value_changed().connect([this] {
        auto adjustment = scroller_.get_vadjustment();
        // The list moves the value itself as its rows take their heights and come and go (it keeps
        // the row in view in place, not the view's bottom): only the person's scrolling decides
        // whether the view stays with the newest.
        if (personScrolled_)
            stickToNewest_ = viewAtNewest();
        if (stickToNewest_ && hi_ == shown_.size() && unseen_) {
            unseen_ = 0;
            showUnseen();
        }
        followView();
    });
    // The wheel, the touchpad and the scroll bar are the person's.
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    wheel->signal_scroll().connect(
        [this](double, double dy) {
            personScrolled_ = true;
            if (dy < 0) backAtTheTop();
            return false;
        },
        false);
    scroller_.add_controller(wheel);
    // The keys move the focus from message to message, for a person without a pointer or with a
    // screen reader: Up and Down one message, Page Up and Page Down a view's worth (through a
    // message taller than the view first), Home to the
    // first message held (at the start the page before is asked for, so each Home goes further
    // back), End to the newest.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if ((state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::ALT_MASK |
                          Gdk::ModifierType::CONTROL_MASK)) != Gdk::ModifierType(0))
                return false;
            return moveFocus(keyval);
        },
        false);
    scroller_.add_controller(keys);
    auto bar = Gtk::GestureClick::create();
    bar->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    bar->signal_pressed().connect([this](int, double, double) { personScrolled_ = true; });
    scroller_.get_vscrollbar()->add_controller(bar);
    // The adjustment changes while the toolkit lays the rows out, and a value set then moves no
    // row: the view kept showing the old place until something else moved it. So the view is
    // brought down from the next frame's start instead. A layout (rows that took their heights, a
    // new size of the panel) is also when the window sees whether it still fills the view: the
    // value does not change when the rows are shorter than the view.
    scroller_.get_vadjustment()->signal_changed().connect([this] {
        if (stickToNewest_) settle();
        followView();
    });

    close_.signal_clicked().connect([] { chat::Messenger::shared()->hideMessenger(); });
    sendButton_.signal_clicked().connect([this] { send(); });
    entry_.signal_activate().connect([this] { send(); });
    entry_.signal_changed().connect([this] { updateComposer(); });
    // The client reports from whichever thread changed it; show the change on the main queue.
    std::weak_ptr<bool> alive = alive_;
    // Changes that come together (a page and the marks around it) are shown once: each showing
    // reads the whole conversation.
    chat::Messenger::shared()->setChangeHandler([this, alive, posted = syncPosted_] {
        if (posted->exchange(true)) return;
        dispatch::postToMain([this, alive, posted] {
            posted->store(false);
            if (alive.lock()) sync();
        });
    });
    sync();
}

MessengerPanel::~MessengerPanel() {
    chat::Messenger::shared()->setChangeHandler({});
    if (settling_) gtk_widget_remove_tick_callback(GTK_WIDGET(scroller_.gobj()), settling_);
    if (stepping_) gtk_widget_remove_tick_callback(GTK_WIDGET(conversation_.gobj()), stepping_);
}

void MessengerPanel::sync() {
    auto state = chat::Messenger::shared()->state();
    // The problem line is in place before the panel shows and the field takes the focus: it is
    // said as the panel comes (once the focus has settled in the field), not as news after it.
    problem_.set_text(state.problem.value_or(""));
    problem_.set_visible(state.problem.has_value());
    set_visible(state.messengerVisible);
    if (state.messengerVisible && !visible_) {
        // On the bus before its first focus, as the window's mirrors are: GTK 4.8 would otherwise
        // send what was set on it before (its name) just after that focus, and a reader behind
        // that read the name with the outage line that came meanwhile would hear the old name as a
        // change, then the line again.
        registerOnce(GTK_WIDGET(entry_.gobj()));
        entry_.grab_focus();
    }
    visible_ = state.messengerVisible;
    // After a logout the field is emptied too: nothing of the person stays on screen (nor the
    // message the focus was on: the next person's may carry the same number).
    if (hadUser_ && !state.userId) {
        entry_.set_text("");
        current_.reset();
    }
    hadUser_ = state.userId.has_value();
    olderAvailable_ = state.olderAvailable;
    // The greeting belongs to a conversation that came and is empty, not to one that could not come.
    empty_.set_visible(state.conversationLoaded && state.conversation.empty() && !state.problem);
    const auto said = newReplies(state);
    showConversation(std::move(state.conversation));
    if (state.caughtUpTo && awayCount_ > 0) {
        sayWhatCameWhileAway();
    } else if (!said.empty()) {
        Announcer::announce(*this, said);
    }
}

std::string MessengerPanel::newReplies(const chat::Messenger::State& state) {
    // A reply that comes while the panel is open is said, who wrote it and what, wherever the person
    // is reading or typing; the messages the conversation came with are not. Those that came while
    // it was closed are counted, and said as the line shows them once they are all there
    // (sayWhatCameWhileAway).
    fromAway_ = false;
    if (!state.conversationLoaded) {
        newestSeen_.reset();
        awayCount_ = 0;
        return "";
    }
    const auto& conversation = state.conversation;
    std::int64_t newest = newestSeen_.value_or(0);
    std::string said;
    for (auto message = conversation.rbegin(); message != conversation.rend(); ++message) {
        if (!message->id) continue;  // the person's own, on its way
        if (newestSeen_ && *message->id <= *newestSeen_) break;
        newest = std::max(newest, *message->id);
        if (!state.caughtUpTo || *message->id <= *state.caughtUpTo) {
            fromAway_ = true;
            ++awayCount_;
        } else if (message->author == chat::Message::Author::Assistant) {
            said = std::string(kAssistantSpokenName) + ": " + message->text + (said.empty() ? "" : " " + said);
        }
    }
    const bool cameNow = !newestSeen_;
    newestSeen_ = newest;
    if (cameNow) {
        fromAway_ = false;
        awayCount_ = 0;
        return "";
    }
    return said;
}

void MessengerPanel::sayWhatCameWhileAway() {
    // As the line counts them (with any that came before the panel closed), and where reading
    // starts: the first of them, where the focus lands on coming into the conversation. A person
    // back after a while hears how many, not every text.
    const std::size_t count = std::min(unseen_ > 0 ? unseen_ : awayCount_, shown_.size());
    awayCount_ = 0;
    if (count == 0) return;
    const auto& first = shown_[shown_.size() - count];
    if (!conversationHasFocus()) current_ = MessageKey{first.id, first.localId};
    const bool mine = first.author == chat::Message::Author::Person;
    Announcer::announce(*this, newMessagesText(count) + ", the first from " +
                                    (mine ? std::string("you") : std::string(kAssistantSpokenName)) + " at " +
                                    timeText(first.time).raw());
}

namespace {
// The window holds this many messages at most: several screens even of one-line messages.
constexpr std::size_t kWindowMessages = 24;
// It moves a few messages at a time, at most one step a frame, and a step takes in no more text
// than this past its first message: a row costs its text's layout, a long message's several
// milliseconds, so that a frame lays out a bounded amount whatever the messages' lengths.
constexpr std::size_t kWindowStep = 4;
constexpr std::size_t kStepBytes = 6000;
}  // namespace

double MessengerPanel::rowHeight(std::size_t index) const {
    auto item = items_->get_item(static_cast<guint>(index));
    if (!item || !item->row || item->row->get_height() <= 0) return -1;
    // The list's own row around the bubble has the spacing between rows.
    const auto* around = item->row->get_parent();
    return around ? around->get_height() : item->row->get_height();
}

std::size_t MessengerPanel::stepFrom(std::size_t from, bool down) const {
    const std::size_t room = down ? shown_.size() - from : from;
    std::size_t taken = 0, bytes = 0;
    while (taken < std::min(kWindowStep, room)) {
        const auto size = shown_[down ? from + taken : from - taken - 1].text.size();
        if (taken > 0 && bytes + size > kStepBytes) break;
        bytes += size;
        ++taken;
    }
    return taken;
}

void MessengerPanel::backAtTheTop() {
    // At the top the value cannot change, so only the person's own scrolling can ask for the page
    // before again (after one that could not come), also while a conversation shorter than the
    // view is held at its newest.
    if (scroller_.get_vadjustment()->get_value() > 1) return;
    if (lo_ == 0 && olderAvailable_ && visible_ && !changeWaiting())
        chat::Messenger::shared()->loadOlderMessages();
    else
        followView();
}

bool MessengerPanel::changeWaiting() const {
    // The page asked for may have come and not be shown yet: the window's start is then not the
    // conversation's, and asking again would fetch the page before it, one the person has not
    // scrolled to. Showing the change moves the window, and its next step asks again if needed.
    return syncPosted_->load();
}

void MessengerPanel::followView() {
    if (!visible_ || stepping_) return;
    // The window moves at the start of the next frames, one step each, until the view has what it
    // needs: the rows a step brings are laid out in that frame, and the next step sees their heights.
    stepping_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(conversation_.gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* self = static_cast<MessengerPanel*>(data);
            if (self->focusPending_) self->placeFocus();
            if (self->revealIn_ > 0 && --self->revealIn_ == 0) self->revealFocus();
            if (self->stepWindow() || self->revealIn_ > 0) return G_SOURCE_CONTINUE;
            self->stepping_ = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

bool MessengerPanel::stepWindow() {
    if (!visible_) return false;
    auto adjustment = scroller_.get_vadjustment();
    const double value = adjustment->get_value(), page = adjustment->get_page_size();
    // Not laid out yet: the layout's change of the adjustment starts the steps again.
    if (page <= 0) return false;
    // A key that moved the focus past the window's edge took this frame's step.
    if (keyStepped_) {
        keyStepped_ = false;
        return true;
    }
    if (stickToNewest_) {
        // Held at the newest: the window fills in above, up to a page past the view, from the
        // newest down, so that what shows first is laid out first, however short the rows are;
        // past that, the rows above go that the messages arriving below pushed further away.
        if (lo_ > 0 && value < page) {
            takeStep(false);
            return true;
        }
        return trim(true);
    }
    if (value < page && lo_ > 0) {
        // Rows come in above; the list keeps the row being read in its place.
        stepAndTrim(false);
        return true;
    }
    if (adjustment->get_upper() - value - page < page && hi_ < shown_.size()) {
        stepAndTrim(true);
        return true;
    }
    if (lo_ == 0 && value <= 1 && olderAvailable_ && !changeWaiting()) {
        // The client fetches one page at a time; asking again meanwhile does nothing.
        chat::Messenger::shared()->loadOlderMessages();
    }
    return false;
}

void MessengerPanel::stepAndTrim(bool down) {
    takeStep(down);
    trim(down);
}

bool MessengerPanel::trim(bool top) {
    auto adjustment = scroller_.get_vadjustment();
    const double value = adjustment->get_value(), page = adjustment->get_page_size();
    // How far the window reaches past the view on that side. A row leaves it only while the side
    // still reaches a page past the view: otherwise the trimmed side would be near the view in
    // turn, and the window would swing from one side to the other at every layout without the
    // person moving (a short history's rows are short). A row out of view has no height of its own
    // yet: the list counts it at the rows' average, and so does this.
    double reach = top ? value : adjustment->get_upper() - value - page;
    const double average = adjustment->get_upper() / std::max<guint>(1, items_->get_n_items());
    std::size_t trimmed = 0;
    while (hi_ - lo_ > kWindowMessages) {
        double height = rowHeight(top ? trimmed : hi_ - lo_ - 1);
        if (height < 0) height = average;
        if (reach - height < page) break;
        reach -= height;
        ++trimmed;
        top ? ++lo_ : --hi_;
    }
    if (trimmed) spliceItems(top ? 0 : hi_ - lo_, trimmed, {});
    return trimmed > 0;
}

void MessengerPanel::takeStep(bool down) {
    const auto count = stepFrom(down ? hi_ : lo_, down);
    const auto first = down ? hi_ : lo_ - count;
    std::vector<Glib::RefPtr<Item>> arrived;
    for (auto i = first; i < first + count; ++i) arrived.push_back(Item::create(shown_[i]));
    const std::size_t at = down ? hi_ - lo_ : 0;
    if (down)
        hi_ += count;
    else
        lo_ -= count;
    spliceItems(at, 0, arrived);
}

void MessengerPanel::setWindow(std::size_t lo, std::size_t hi) {
    const std::size_t held = items_->get_n_items(), wanted = hi - lo;
    auto same = [&](std::size_t item, std::size_t message) {
        return items_->get_item(static_cast<guint>(item))->message == shown_[message];
    };
    std::size_t head = 0;
    while (head < held && head < wanted && same(head, lo + head)) ++head;
    std::size_t tail = 0;
    while (tail < held - head && tail < wanted - head && same(held - 1 - tail, hi - 1 - tail)) ++tail;
    std::vector<Glib::RefPtr<Item>> arrived;
    for (auto i = lo + head; i < hi - tail; ++i) arrived.push_back(Item::create(shown_[i]));
    lo_ = lo;
    hi_ = hi;
    spliceItems(head, held - head - tail, arrived);
}

void MessengerPanel::showConversation(std::vector<chat::Message> conversation) {
    const std::size_t shown = shown_.size();
    std::size_t head = 0;
    while (head < shown && head < conversation.size() && shown_[head] == conversation[head]) ++head;
    std::size_t tail = 0;
    while (tail < shown - head && tail < conversation.size() - head &&
           shown_[shown - 1 - tail] == conversation[conversation.size() - 1 - tail])
        ++tail;
    if (head == shown && head == conversation.size()) return;
    const bool olderCame = head == 0 && tail == shown && shown > 0;
    const bool atEnd = hi_ == shown;
    const std::size_t held = hi_ - lo_;
    shown_ = std::move(conversation);
    const std::size_t size = shown_.size();
    if (olderCame) {
        // The window keeps its messages, now further from the start; rows come in above as the
        // person scrolls on.
        const auto added = size - shown;
        lo_ += added;
        hi_ += added;
        stickToNewest_ = false;
        followView();
        return;
    }
    if ((fromAway_ || !(stickToNewest_ || viewAtNewest())) && shown > 0 && head >= lo_ && lo_ < size) {
        // The person reads further back, or comes back to what came while the panel was closed:
        // the view keeps its place, the rows in the window follow the change (those that come
        // below the view are laid out there), and the line at the bottom edge counts what came
        // (said once all of it is there, see sync()).
        stickToNewest_ = false;
        const bool near = atEnd && size - head <= kWindowMessages;
        setWindow(lo_, near ? size : std::min(hi_, size));
        if (size > shown) {
            unseen_ += size - shown;
            showUnseen(!fromAway_);
        }
        followView();
        return;
    }
    if (atEnd && head >= lo_ && head <= hi_ && size - tail - head <= kWindowMessages) {
        // A change at the end (a message sent, answered, marked): only its rows change. Rows
        // above that the view no longer needs go a frame later (stepWindow()).
        std::vector<Glib::RefPtr<Item>> arrived;
        for (auto i = head; i < size - tail; ++i) arrived.push_back(Item::create(shown_[i]));
        hi_ = size;
        spliceItems(head - lo_, shown - tail - head, arrived);
    } else {
        // The newest messages: as many as the window held at the end (their rows stay), or one
        // step's worth, then the rest above it a step a frame.
        const auto count = std::max(stepFrom(size, false), std::min(atEnd ? held : 0, std::min(kWindowMessages, size)));
        setWindow(size - count, size);
    }
    scrollToNewest();
    followView();
}

void MessengerPanel::spliceItems(std::size_t at, std::size_t removed, const std::vector<Glib::RefPtr<Item>>& added) {
    const bool hadFocus = conversationHasFocus();
    items_->splice(static_cast<guint>(at), static_cast<guint>(removed), added);
    // The toolkit reuses a row that goes for another message, focus and all: the focus goes back
    // to the message it was on (or waits for it on the list), never to another message while it
    // is there, and never to nothing.
    if (hadFocus) placeFocus();
}

bool MessengerPanel::MessageKey::matches(const chat::Message& message) const {
    return (id && message.id && *id == *message.id) || (!localId.empty() && localId == message.localId);
}

std::optional<std::size_t> MessengerPanel::currentIndex() const {
    if (!current_) return std::nullopt;
    // The newest first: the focus is most often near them.
    for (std::size_t i = shown_.size(); i-- > 0;)
        if (current_->matches(shown_[i])) return i;
    return std::nullopt;
}

bool MessengerPanel::conversationHasFocus() const {
    auto* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    const auto* list = GTK_WIDGET(conversation_.gobj());
    return focus && (focus == list || gtk_widget_is_ancestor(focus, const_cast<GtkWidget*>(list)));
}

bool MessengerPanel::focusWaitsOnList() const {
    auto* list = const_cast<GtkWidget*>(GTK_WIDGET(conversation_.gobj()));
    auto* root = gtk_widget_get_root(list);
    return root && gtk_root_get_focus(root) == list;
}

bool MessengerPanel::placeFocus() {
    focusPending_ = false;
    if (lo_ >= hi_) return false;
    const auto index = currentIndex();
    if (index && (*index < lo_ || *index >= hi_)) {
        // The view went on without the focused message (the wheel, the scroll bar): its row went
        // with the window, and no key moved the focus, so it goes to no other message (a screen
        // reader would read one the person never moved to). It waits on the list itself, still on
        // that message for the keys and for Tab, and goes back to its row when the row comes
        // again. (The row itself cannot stay: the window holds the messages between it and the
        // view, and a message far back would keep every row between laid out.)
        auto* list = GTK_WIDGET(conversation_.gobj());
        if (auto* root = gtk_widget_get_root(list); root && gtk_root_get_focus(root) != list)
            gtk_root_set_focus(root, list);
        return false;
    }
    // A message no longer laid out hands the focus to the nearest that is.
    const std::size_t at = index ? std::clamp(*index, lo_, hi_ - 1) : hi_ - 1;
    if (at != index) current_ = MessageKey{shown_[at].id, shown_[at].localId};
    auto item = items_->get_item(static_cast<guint>(at - lo_));
    if (!item) return false;
    auto* row = item->row ? item->row->get_parent() : nullptr;
    if (!row) {
        // Its row comes with the list's next layout (the bind calls again).
        focusPending_ = true;
        return false;
    }
    return row->grab_focus();
}

void MessengerPanel::focusMessage(std::size_t index) {
    if (index >= shown_.size()) return;
    // The focus is given before the window moves, so that a row that goes hands it on to this one.
    current_ = MessageKey{shown_[index].id, shown_[index].localId};
    if (index + 1 == shown_.size()) {
        // The newest: the view stays with it as at End.
        goToNewest();
        placeFocus();
        return;
    }
    if (index + 1 == lo_ || index == hi_) {
        stepAndTrim(index == hi_);
        keyStepped_ = true;
    } else if (index < lo_ || index > hi_)
        setWindow(index - stepFrom(index, false), index + stepFrom(index, true));
    // The person moves the view as with the wheel: it leaves the newest (the row may show already,
    // and the view then does not move) unless it comes back to the bottom.
    stickToNewest_ = false;
    personScrolled_ = true;
    placeFocus();
    // The list scrolls to a row by the place it gave it: after the next frame's layout, which
    // places the rows that came with the key.
    revealIn_ = 2;
    followView();
}

void MessengerPanel::revealFocus() {
    const auto index = currentIndex();
    if (!visible_ || !index || *index < lo_ || *index >= hi_) return;
    gtk_widget_activate_action(GTK_WIDGET(conversation_.gobj()), "list.scroll-to-item", "u",
                               static_cast<guint>(*index - lo_));
}

bool MessengerPanel::enterConversation() {
    if (lo_ >= hi_) return false;
    // The message last visited, or the nearest laid out, or the newest: into view.
    const auto index = currentIndex();
    const std::size_t at = index ? std::clamp(*index, lo_, hi_ - 1) : hi_ - 1;
    if (at + 1 == shown_.size() && stickToNewest_) {
        current_ = MessageKey{shown_[at].id, shown_[at].localId};
        return placeFocus() || focusPending_;
    }
    focusMessage(at);
    return conversationHasFocus() || focusPending_;
}

bool MessengerPanel::moveFocus(guint keyval) {
    const auto index = currentIndex();
    if (shown_.empty() || !index) return false;
    auto adjustment = scroller_.get_vadjustment();
    // The message a view's worth from the focused one (at least the next), as the tops of their
    // rows lie; a row not laid out counts at the average height.
    const auto pageFrom = [&](bool up) {
        const double page = adjustment->get_page_size() * 0.9;
        const double average = adjustment->get_upper() / std::max<guint>(1, items_->get_n_items());
        std::size_t to = *index;
        double moved = 0;
        while (up ? to > 0 : to + 1 < shown_.size()) {
            const std::size_t passed = up ? to - 1 : to;
            const double row = passed >= lo_ && passed < hi_ ? rowHeight(passed - lo_) : -1;
            const double height = row > 0 ? row : average;
            if (to != *index && moved + height > page) break;
            moved += height;
            up ? --to : ++to;
        }
        return to;
    };
    // A message taller than the view is read a view at a time: Page Up and Page Down scroll
    // through it, as the wheel would, before they go on to the next message.
    const auto scrollWithin = [&](bool up) {
        if (*index < lo_ || *index >= hi_) return false;
        auto item = items_->get_item(static_cast<guint>(*index - lo_));
        auto* row = item && item->row ? item->row->get_parent() : nullptr;
        graphene_rect_t bounds;
        if (!row || !row->get_mapped() || !gtk_widget_compute_bounds(row->gobj(), GTK_WIDGET(scroller_.gobj()), &bounds))
            return false;
        const double view = adjustment->get_page_size();
        const double top = bounds.origin.y, bottom = top + bounds.size.height;
        const double by = up ? -std::min(view * 0.9, -top) : std::min(view * 0.9, bottom - view);
        if (up ? top >= -1 : bottom <= view + 1) return false;
        personScrolled_ = true;
        adjustment->set_value(adjustment->get_value() + by);
        return true;
    };
    switch (keyval) {
        case GDK_KEY_Up: case GDK_KEY_KP_Up: focusMessage(*index > 0 ? *index - 1 : 0); break;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: focusMessage(std::min(*index + 1, shown_.size() - 1)); break;
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up:
            if (scrollWithin(true)) return true;
            focusMessage(pageFrom(true));
            break;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down:
            if (scrollWithin(false)) return true;
            focusMessage(pageFrom(false));
            break;
        // Left and Right have no use on a message: they do not wander off to the controls beside.
        case GDK_KEY_Left: case GDK_KEY_KP_Left: case GDK_KEY_Right: case GDK_KEY_KP_Right: return true;
        case GDK_KEY_Home: case GDK_KEY_KP_Home: focusMessage(0); break;
        case GDK_KEY_End: case GDK_KEY_KP_End: focusMessage(shown_.size() - 1); break;
        default: return false;
    }
    // At the first message held, the page before is asked for, as when the view reaches the top.
    if (currentIndex() == std::optional<std::size_t>(0) && olderAvailable_ && visible_)
        chat::Messenger::shared()->loadOlderMessages();
    return true;
}

void MessengerPanel::edit(const std::string& localId) {
    auto text = chat::Messenger::shared()->withdrawMessage(localId);
    if (!text) return;
    const auto typed = entry_.get_text();
    entry_.set_text(typed.empty() ? Glib::ustring(*text) : Glib::ustring(*text) + " " + typed);
    entry_.grab_focus();
    entry_.set_position(-1);
}

void MessengerPanel::updateComposer() {
    const bool tooLong = entry_.get_text().bytes() > chat::Messenger::kMaxMessageBytes;
    tooLong_.set_visible(tooLong);
    // The field drops what goes past its bound (the rest of a paste, each key): the person hears why.
    full_.set_visible(entry_.get_text_length() >= kComposerMaxChars);
    sendButton_.set_sensitive(!tooLong);
}

std::string MessengerPanel::newMessagesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " new message" : " new messages");
}

void MessengerPanel::showUnseen(bool say) {
    if (unseen_ == 0) {
        newBanner_.set_visible(false);
        newMessages_.set_label("");
        return;
    }
    const auto text = newMessagesText(unseen_);
    if (say && newMessages_.get_label().raw() != text) Announcer::announce(*this, text);
    newMessages_.set_label(text);
    for (auto* said : {GTK_WIDGET(newMessages_.gobj()), GTK_WIDGET(newBanner_.gobj())})
        gtk_accessible_update_property(GTK_ACCESSIBLE(said), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    newBanner_.set_visible(true);
}

bool MessengerPanel::viewAtNewest() const {
    // The bottom of what is laid out is the newest message's only while the window reaches it: a
    // window of a few short messages far back is at its bottom as much as at its top.
    if (hi_ != shown_.size()) return false;
    auto adjustment = scroller_.get_vadjustment();
    return adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 1;
}

void MessengerPanel::goToNewest() {
    // The newest message, however far back the window is, and the view stays with the newest from
    // then on.
    if (hi_ < shown_.size()) setWindow(shown_.size() - stepFrom(shown_.size(), false), shown_.size());
    scrollToNewest();
    followView();
}

void MessengerPanel::scrollToNewest() {
    stickToNewest_ = true;
    personScrolled_ = false;
    unseen_ = 0;
    showUnseen();
    auto adjustment = scroller_.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    settle();
}

void MessengerPanel::settle() {
    // Rows take their heights over more than one layout, and the list's length is an estimate until
    // the rows near the end are measured: the view is brought to the bottom at the start of each
    // frame until it has stayed there for a few, then the callback ends, so that a still
    // conversation runs no frames.
    settledFrames_ = 0;
    if (settling_) return;
    settling_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(scroller_.gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* self = static_cast<MessengerPanel*>(data);
            auto adjustment = self->scroller_.get_vadjustment();
            const double bottom = adjustment->get_upper() - adjustment->get_page_size();
            if (self->stickToNewest_ && std::abs(adjustment->get_value() - bottom) > 0.5) {
                adjustment->set_value(bottom);
                self->settledFrames_ = 0;
            } else if (++self->settledFrames_ >= 3 || !self->stickToNewest_) {
                self->settling_ = 0;
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

void MessengerPanel::send() {
    const auto text = entry_.get_text();
    // Too long for the service: the hint under the conversation already says so.
    if (text.empty() || text.bytes() > chat::Messenger::kMaxMessageBytes) return;
    entry_.set_text("");
    // What the person writes shows at once, wherever they were reading, and the keys go back
    // into the conversation on it (and so on the reply that comes under it), not on the message
    // they had read back to before writing.
    if (!stickToNewest_) goToNewest();
    if (auto sent = chat::Messenger::shared()->sendMessage(text)) current_ = MessageKey{std::nullopt, *sent};
}

}  // namespace gtkpresenter
