#include "gtk/MessengerPanel.h"

#include <glibmm/datetime.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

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

}  // namespace

MessengerPanel::MessengerPanel() : Gtk::Box(Gtk::Orientation::VERTICAL) {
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
    append(problem_);
    conversation_.set_spacing(4);
    conversation_.set_margin_start(10);
    conversation_.set_margin_end(10);
    conversation_.set_margin_top(8);
    conversation_.set_margin_bottom(8);
    empty_.add_css_class("messenger-empty");
    empty_.set_wrap(true);
    conversation_.append(empty_);
    scroller_.set_child(conversation_);
    scroller_.set_vexpand(true);
    // The conversation scrolls with the keys and a screen reader reads its messages; the toolkit's
    // scroll bars (named by their types) are left out of the tree.
    gtk_accessible_update_property(GTK_ACCESSIBLE(scroller_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kConversationLabel, -1);
    for (auto* bar : {scroller_.get_hscrollbar(), scroller_.get_vscrollbar()})
        gtk_accessible_update_state(GTK_ACCESSIBLE(bar->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
    composer_.set_spacing(6);
    composer_.set_margin_start(12);
    composer_.set_margin_end(12);
    composer_.set_margin_top(6);
    composer_.set_margin_bottom(12);
    entry_.set_hexpand(true);
    entry_.set_placeholder_text("Write a message…");
    // The toolkit would name the field by its type: a screen reader calls it what it is for.
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kEntryLabel, -1);
    composer_.append(entry_);
    composer_.append(sendButton_);
    tooLong_.add_css_class("messenger-too-long");
    tooLong_.set_xalign(0);
    tooLong_.set_wrap(true);
    tooLong_.set_visible(false);
    append(tooLong_);
    append(composer_);

    // Once new rows have their size, the newest goes into view, unless the person scrolled back to
    // read; a new message brings the view down again.
    scroller_.get_vadjustment()->signal_value_changed().connect([this] {
        auto adjustment = scroller_.get_vadjustment();
        stickToNewest_ = adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 1;
        if (!stickToNewest_ && !keepFromEnd_) loadOlderAtStart();
    });
    // The adjustment changes while the toolkit lays the rows out, and a value set then moves no
    // row: the view kept showing the old place until something else moved it. So the view is
    // brought down from the next frame's start instead.
    scroller_.get_vadjustment()->signal_changed().connect([this] {
        if (stickToNewest_ || keepFromEnd_) settle();
    });

    close_.signal_clicked().connect([] { chat::Messenger::shared()->hideMessenger(); });
    sendButton_.signal_clicked().connect([this] { send(); });
    entry_.signal_activate().connect([this] { send(); });
    entry_.signal_changed().connect([this] { updateComposer(); });
    // The client reports from whichever thread changed it; show the change on the main queue.
    std::weak_ptr<bool> alive = alive_;
    chat::Messenger::shared()->setObserver([this, alive](const chat::Messenger::State&) {
        dispatch::postToMain([this, alive] {
            if (alive.lock()) sync();
        });
    });
    sync();
}

MessengerPanel::~MessengerPanel() {
    chat::Messenger::shared()->setObserver({});
    if (settling_) gtk_widget_remove_tick_callback(GTK_WIDGET(scroller_.gobj()), settling_);
}

void MessengerPanel::sync() {
    const auto state = chat::Messenger::shared()->state();
    set_visible(state.messengerVisible);
    if (state.messengerVisible && !visible_) entry_.grab_focus();
    visible_ = state.messengerVisible;
    problem_.set_text(state.problem.value_or(""));
    problem_.set_visible(state.problem.has_value());
    // After a logout the field is emptied too: nothing of the person stays on screen.
    if (hadUser_ && !state.userId) entry_.set_text("");
    hadUser_ = state.userId.has_value();
    olderAvailable_ = state.olderAvailable;
    if (state.conversation != shown_) showConversation(state.conversation);
}

void MessengerPanel::loadOlderAtStart() {
    if (!visible_ || !olderAvailable_ || scroller_.get_vadjustment()->get_value() > 1) return;
    // The client fetches one page at a time; asking again meanwhile does nothing.
    chat::Messenger::shared()->loadOlderMessages();
}

void MessengerPanel::showConversation(const std::vector<chat::Message>& conversation) {
    // What stayed the same at both ends keeps its rows.
    std::size_t head = 0;
    while (head < shown_.size() && head < conversation.size() && shown_[head] == conversation[head]) ++head;
    std::size_t tail = 0;
    while (tail < shown_.size() - head && tail < conversation.size() - head &&
           shown_[shown_.size() - 1 - tail] == conversation[conversation.size() - 1 - tail])
        ++tail;
    // Older messages came in above the ones shown: what is in view stays in view.
    const bool olderCame = head == 0 && tail == shown_.size() && !shown_.empty();

    for (std::size_t i = head; i < shown_.size() - tail; ++i)
        conversation_.remove(*rows_[i]);  // managed: freed
    if (shown_.empty() && !conversation.empty()) conversation_.remove(empty_);
    std::vector<Gtk::Widget*> rows(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(head));
    Gtk::Widget* previous = head > 0 ? rows_[head - 1] : nullptr;
    for (std::size_t i = head; i < conversation.size() - tail; ++i) {
        auto* row = bubble(conversation[i]);
        if (previous)
            conversation_.insert_child_after(*row, *previous);
        else
            conversation_.insert_child_at_start(*row);
        rows.push_back(previous = row);
    }
    rows.insert(rows.end(), rows_.end() - static_cast<std::ptrdiff_t>(tail), rows_.end());
    if (conversation.empty() && !shown_.empty()) conversation_.append(empty_);
    rows_ = std::move(rows);
    shown_ = conversation;

    if (olderCame) {
        auto adjustment = scroller_.get_vadjustment();
        keepFromEnd_ = adjustment->get_upper() - adjustment->get_value();
        stickToNewest_ = false;
        settle();
    } else {
        scrollToNewest();
    }
}

Gtk::Widget* MessengerPanel::bubble(const chat::Message& message) {
    const bool mine = message.author == chat::Message::Author::Person;
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    row->set_spacing(2);
    row->set_margin_top(4);
    row->set_halign(mine ? Gtk::Align::END : Gtk::Align::START);
    auto* text = Gtk::make_managed<Gtk::Label>(message.text);
    text->set_wrap(true);
    text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text->set_max_width_chars(28);
    text->set_xalign(0);
    text->set_selectable(false);
    text->add_css_class("bubble");
    text->add_css_class(mine ? "bubble-person" : "bubble-assistant");
    row->append(*text);
    using Delivery = chat::Message::Delivery;
    Glib::ustring caption = timeText(message.time);
    if (message.delivery == Delivery::Unsent) caption += "  ·  Not sent yet";
    if (message.delivery == Delivery::Sending) caption += "  ·  Sending…";
    if (message.delivery == Delivery::Refused) caption += "  ·  Not sent";
    auto* time = Gtk::make_managed<Gtk::Label>(caption);
    // A screen reader hears who wrote it and when before the text ("You, 11:24 AM: …"), and the
    // time line, which says it again, is left out.
    const Glib::ustring spoken =
        Glib::ustring(mine ? kPersonName : kAssistantSpokenName) + ", " + caption + ": " + message.text;
    gtk_accessible_update_property(GTK_ACCESSIBLE(text->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(), -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(time->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    time->add_css_class("bubble-time");
    if (message.delivery == Delivery::Unsent || message.delivery == Delivery::Refused)
        time->add_css_class("bubble-unsent");
    time->set_halign(mine ? Gtk::Align::END : Gtk::Align::START);
    row->append(*time);
    if (message.delivery != Delivery::Refused) return row;

    auto* reason = Gtk::make_managed<Gtk::Label>(message.refusal);
    reason->add_css_class("bubble-refusal");
    reason->set_wrap(true);
    reason->set_max_width_chars(34);
    reason->set_xalign(1);
    reason->set_halign(Gtk::Align::END);
    row->append(*reason);
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    actions->set_spacing(4);
    actions->set_halign(Gtk::Align::END);
    auto* edit = Gtk::make_managed<Gtk::Button>("Edit");
    auto* remove = Gtk::make_managed<Gtk::Button>("Delete");
    for (auto* button : {edit, remove}) {
        button->add_css_class("flat");
        button->add_css_class("bubble-action");
        actions->append(*button);
    }
    const auto localId = message.localId;
    edit->signal_clicked().connect([this, localId] { this->edit(localId); });
    remove->signal_clicked().connect([localId] { chat::Messenger::shared()->withdrawMessage(localId); });
    row->append(*actions);
    return row;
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
    sendButton_.set_sensitive(!tooLong);
}

void MessengerPanel::scrollToNewest() {
    stickToNewest_ = true;
    keepFromEnd_.reset();
    auto adjustment = scroller_.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    settle();
}

void MessengerPanel::settle() {
    // Rows take their heights over more than one layout; the view is brought to its place (the
    // bottom, or where it was before older rows came above) at the start of each frame until it has
    // stayed there for a few, then the callback ends, so that a still conversation runs no frames.
    settledFrames_ = 0;
    if (settling_) return;
    settling_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(scroller_.gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* self = static_cast<MessengerPanel*>(data);
            auto adjustment = self->scroller_.get_vadjustment();
            const double bottom = adjustment->get_upper() - adjustment->get_page_size();
            // Where the view belongs: at the newest, or as far from the end as before older rows came.
            std::optional<double> target;
            if (self->keepFromEnd_)
                target = std::max(0.0, adjustment->get_upper() - *self->keepFromEnd_);
            else if (self->stickToNewest_)
                target = bottom;
            if (target && std::abs(adjustment->get_value() - *target) > 0.5) {
                adjustment->set_value(*target);
                self->settledFrames_ = 0;
            } else if (++self->settledFrames_ >= 3 || !target) {
                self->settling_ = 0;
                self->keepFromEnd_.reset();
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
    chat::Messenger::shared()->sendMessage(text);
}

}  // namespace gtkpresenter
