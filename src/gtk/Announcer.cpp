#include "gtk/Announcer.h"

#include <algorithm>
#include <utility>


namespace gtkpresenter {

namespace {
constexpr const char* kKey = "quillmoret-announcer";
constexpr const char* kOwnDescription = "quillmoret-description";
constexpr const char* kOwnName = "quillmoret-name";
constexpr const char* kEnterWatch = "quillmoret-enter-watch";

// The node a screen reader has as focused for the focus widget: a text widget inside an entry
// has it for the entry, and nodes left out of the tree for their holder.
GtkWidget* focusNode(GtkWidget* focus) {
    for (auto* w = focus; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_TEXT(w) && gtk_widget_get_parent(w) && GTK_IS_EDITABLE(gtk_widget_get_parent(w))) continue;
        const auto role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w));
        if (role == GTK_ACCESSIBLE_ROLE_NONE || role == GTK_ACCESSIBLE_ROLE_PRESENTATION) continue;
        return w;
    }
    return nullptr;
}

std::optional<std::string> ownOf(GtkWidget* node) {
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(node), kOwnDescription));
    return own ? std::optional<std::string>(own) : std::nullopt;
}

void setDescription(GtkAccessible* accessible, const std::optional<std::string>& text) {
    if (text) gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text->c_str(), -1);
    else gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

void keepOwn(GtkAccessible* accessible, const std::optional<std::string>& text) {
    g_object_set_data_full(G_OBJECT(accessible), kOwnDescription, text ? g_strdup(text->c_str()) : nullptr, g_free);
}

// A weak reference to a widget in `slot`, null once the widget is gone.
void setWeak(GtkWidget*& slot, GtkWidget* widget) {
    if (slot == widget) return;
    if (slot) g_object_remove_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
    slot = widget;
    if (slot) g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
}

// Whether Orca presents a new name of the node while it has the focus (it passes over those of
// labels, list items, rows, cells and menus as the noise of other programs).
bool nameChangeIsSaid(GtkWidget* node) {
    switch (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(node))) {
        case GTK_ACCESSIBLE_ROLE_BUTTON:
        case GTK_ACCESSIBLE_ROLE_TEXT_BOX:
        case GTK_ACCESSIBLE_ROLE_SEARCH_BOX:
        case GTK_ACCESSIBLE_ROLE_CHECKBOX:
        case GTK_ACCESSIBLE_ROLE_RADIO:
        case GTK_ACCESSIBLE_ROLE_SWITCH:
        case GTK_ACCESSIBLE_ROLE_LINK:
        case GTK_ACCESSIBLE_ROLE_SLIDER:
        case GTK_ACCESSIBLE_ROLE_SPIN_BUTTON:
        case GTK_ACCESSIBLE_ROLE_TAB:
            return true;
        default:
            return false;
    }
}

Announcer* announcerOf(GtkWidget* widget) {
    auto* root = gtk_widget_get_root(widget);
    return root ? static_cast<Announcer*>(g_object_get_data(G_OBJECT(root), kKey)) : nullptr;
}
}  // namespace

Announcer::~Announcer() {
    if (focusHandler_ && window_) g_signal_handler_disconnect(window_, focusHandler_);
    // (The window may outlive this: its controllers must not call it.)
    if (window_)
        for (auto* controller : controllers_) gtk_widget_remove_controller(window_, controller);
    giveNameBack();
    if (auto* node = entered_) {
        setWeak(entered_, nullptr);
        setName(GTK_ACCESSIBLE(node), enteredOwn_);
    }
    setWeak(arrival_, nullptr);
    giveBack();
    for (auto& waiting : pending_) unwatchSource(*waiting);
    if (window_ && g_object_get_data(G_OBJECT(window_), kKey) == this) g_object_set_data(G_OBJECT(window_), kKey, nullptr);
}

void Announcer::serve(Gtk::Widget& window, std::function<void()> wake, std::function<bool()> atRest) {
    window_ = GTK_WIDGET(window.gobj());
    wake_ = std::move(wake);
    atRest_ = std::move(atRest);
    g_object_set_data(G_OBJECT(window_), kKey, this);
    if (GTK_IS_WINDOW(window_))
        focusHandler_ = g_signal_connect(window_, "notify::focus-widget", G_CALLBACK(&Announcer::focusMoved), this);
    // Seen before the window's widgets act on them, without taking them.
    auto* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_swapped(keys, "key-pressed", G_CALLBACK(+[](gpointer self) -> gboolean {
        static_cast<Announcer*>(self)->acted();
        return FALSE;
    }), this);
    gtk_widget_add_controller(window_, keys);
    auto* presses = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(presses), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(presses), GTK_PHASE_CAPTURE);
    g_signal_connect_swapped(presses, "pressed", G_CALLBACK(+[](gpointer self) { static_cast<Announcer*>(self)->acted(); }), this);
    gtk_widget_add_controller(window_, GTK_EVENT_CONTROLLER(presses));
    controllers_ = {keys, GTK_EVENT_CONTROLLER(presses)};
}

void Announcer::focusMoved(GtkWindow* window, GParamSpec*, gpointer self) {
    auto* announcer = static_cast<Announcer*>(self);
    auto* focus = gtk_window_get_focus(window);
    auto* node = focus ? focusNode(focus) : nullptr;
    // Given back once the focus is on another node: while it is on none (a panel that hides gives
    // it up before the window places it), a screen reader still has this one, and would say the
    // name given back as news of it.
    if (!node) return;
    if (announcer->named_ && announcer->named_ != node) announcer->giveNameBack();
    // The node the focus was coming to with a text in its name: now that the focus is there, it
    // holds the text as any node does; where the focus went elsewhere, it has its own name back.
    if (auto* entered = announcer->entered_) {
        setWeak(announcer->entered_, nullptr);
        if (entered == node) {
            announcer->ownName_ = announcer->enteredOwn_;
            announcer->givenName_ = announcer->enteredName_;
            announcer->withFocus_ = true;
            setWeak(announcer->named_, node);
        } else {
            setName(GTK_ACCESSIBLE(entered), announcer->enteredOwn_);
        }
    }
    if (node != announcer->arrival_) setWeak(announcer->arrival_, node);
}

void Announcer::acted() {
    setWeak(arrival_, nullptr);
}

void Announcer::watchSource(Sourced& sourced) {
    if (sourced.source) g_object_add_weak_pointer(G_OBJECT(sourced.source), reinterpret_cast<gpointer*>(&sourced.source));
}

void Announcer::unwatchSource(Sourced& sourced) {
    if (sourced.source) g_object_remove_weak_pointer(G_OBJECT(sourced.source), reinterpret_cast<gpointer*>(&sourced.source));
    sourced.source = nullptr;
}

void Announcer::say(const std::string& text, GtkWidget* source) {
    if (text.empty()) return;
    // Texts that come before the focus settles are said together, none written over by the next,
    // and the same text once.
    if (std::none_of(pending_.begin(), pending_.end(), [&](const auto& waiting) { return waiting->text == text; })) {
        auto waiting = std::make_unique<Sourced>(Sourced{text, source, source != nullptr});
        watchSource(*waiting);
        pending_.push_back(std::move(waiting));
    }
    if (wake_) wake_();
}

std::string Announcer::textToSay() const {
    // A line that went with its screen before the focus settled (an invitation put back as the
    // editor opened over it) is not said on the screen that came.
    std::string text;
    for (const auto& waiting : pending_) {
        const bool gone = waiting->fromSource && (!waiting->source || !gtk_widget_get_mapped(waiting->source));
        if (!gone) text += (text.empty() ? "" : " ") + waiting->text;
    }
    return text;
}

std::optional<std::string> Announcer::waitingText() const {
    if (pending_.empty()) return std::nullopt;
    std::string text;
    for (const auto& waiting : pending_) text += (text.empty() ? "" : " ") + waiting->text;
    return text;
}

GtkWidget* Announcer::focusedNode() const {
    auto* focus = window_ && GTK_IS_WINDOW(window_) ? gtk_window_get_focus(GTK_WINDOW(window_)) : nullptr;
    return focus ? focusNode(focus) : nullptr;
}

void Announcer::flush(GtkWidget* focus) {
    auto* node = focus ? focusNode(focus) : nullptr;
    if (held_ && held_ != node) giveBack();
    if (named_ && node && named_ != node) giveNameBack();
    // Whether the focus came to the node and the person has done nothing since: a screen reader may
    // not have taken it up yet, and what comes now comes with the control.
    const bool arrived = node && node == arrival_;
    // Said only on the node that has the focus: what a screen reader reads of a node as the focus
    // comes is what the node is by the time it comes to that event, and the next focus event
    // it finds waiting may be an old one of the same node.
    if (pending_.empty() || !node || node != focusedNode()) return;
    const std::string text = textToSay();
    for (auto& waiting : pending_) unwatchSource(*waiting);
    pending_.clear();
    if (text.empty()) return;
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(node), kOwnName));
    const std::string named = !own || !*own ? text : std::string(own) + ", " + text;
    // Put in the name as the focus came (see enter): said with the focus.
    if (std::exchange(withFocus_, false) && named_ == node && givenName_ == named) return;
    // A control whose name holds a text takes the next one there too, so that its name says what is
    // true now; the same text again is said as a change, the name being the same.
    if (own && nameChangeIsSaid(node) && (arrived || (named_ == node && givenName_ != named)))
        sayInName(node, own, named);
    else
        sayAsChange(node, text);
}

void Announcer::entering(GtkEventControllerFocus* controller, gpointer) {
    auto* node = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    if (auto* announcer = node ? announcerOf(node) : nullptr) announcer->enter(node);
}

void Announcer::enter(GtkWidget* node) {
    // A text that waits as the focus comes to a control, the screens at rest, goes in its name
    // now, before the toolkit tells of the focus: read with the focus at any pace, and told in no
    // change after it (a change of a node the reader has not come to yet is passed over). It still
    // waits until the focus settles, which finds it said there, or says it where the focus went on
    // to.
    if (pending_.empty() || node == focusedNode() || (atRest_ && !atRest_()) || !nameChangeIsSaid(node)) return;
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(node), kOwnName));
    const std::string text = textToSay();
    if (!own || text.empty()) return;
    if (entered_ && entered_ != node) setName(GTK_ACCESSIBLE(entered_), enteredOwn_);
    enteredOwn_ = own;
    enteredName_ = *own ? std::string(own) + ", " + text : text;
    setWeak(entered_, node);
    setName(GTK_ACCESSIBLE(node), enteredName_);
}

void Announcer::sayInName(GtkWidget* node, const std::string& own, const std::string& named) {
    ownName_ = own;
    givenName_ = named;
    setWeak(named_, node);
    setName(GTK_ACCESSIBLE(node), givenName_);
}

void Announcer::giveNameBack() {
    withFocus_ = false;
    if (!named_) return;
    auto* node = named_;
    setWeak(named_, nullptr);
    setName(GTK_ACCESSIBLE(node), ownName_);
}

void Announcer::sayAsChange(GtkWidget* node, const std::string& text) {
    // What the node was read with, or will be read with by a screen reader that has not come to
    // it yet, is given back at once (none, while it waits for its own new one).
    const std::optional<std::string> after = held_ == node ? std::nullopt : ownOf(node);
    auto* accessible = GTK_ACCESSIBLE(node);
    // Cleared first, so that the same text said again (the same wrong code twice) is a change.
    gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
    if (after != text) setDescription(accessible, after);
}

void Announcer::ownChanged(GtkWidget* node, const std::optional<std::string>& text) {
    // What it had no longer holds: it goes at once, which a screen reader lets pass without a
    // word (it says no description that becomes none), and the new one is said as it came. The
    // node takes its new one as the focus leaves.
    setHeld(node);
    setDescription(GTK_ACCESSIBLE(node), std::nullopt);
    if (text && !text->empty()) say(*text);
}

void Announcer::setHeld(GtkWidget* node) { setWeak(held_, node); }

void Announcer::giveBack() {
    if (!held_) return;
    auto* node = held_;
    setHeld(nullptr);
    setDescription(GTK_ACCESSIBLE(node), ownOf(node));
}

void Announcer::describe(GtkAccessible* accessible, const std::optional<std::string>& text) {
    auto* widget = GTK_WIDGET(accessible);
    auto* announcer = announcerOf(widget);
    if (announcer && (announcer->held_ == widget || announcer->focusedNode() == widget)) {
        announcer->ownChanged(widget, text);
        keepOwn(accessible, text);
        return;
    }
    keepOwn(accessible, text);
    setDescription(accessible, text);
}

void Announcer::name(GtkAccessible* accessible, const std::optional<std::string>& text) {
    auto* widget = GTK_WIDGET(accessible);
    g_object_set_data_full(G_OBJECT(accessible), kOwnName, text ? g_strdup(text->c_str()) : nullptr, g_free);
    // A node whose name holds a text takes its new own name: the text goes with the old one.
    if (auto* announcer = announcerOf(widget)) {
        if (announcer->named_ == widget) setWeak(announcer->named_, nullptr);
        if (announcer->entered_ == widget) setWeak(announcer->entered_, nullptr);
    }
    setName(accessible, text);
    if (!g_object_get_data(G_OBJECT(widget), kEnterWatch)) {
        g_object_set_data(G_OBJECT(widget), kEnterWatch, GINT_TO_POINTER(1));
        auto* controller = gtk_event_controller_focus_new();
        g_signal_connect(controller, "enter", G_CALLBACK(&Announcer::entering), nullptr);
        gtk_widget_add_controller(widget, controller);
    }
}

void Announcer::setName(GtkAccessible* accessible, const std::optional<std::string>& text) {
    // (None leaves the toolkit to name it; an empty one names it nothing.)
    if (text) gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, text->c_str(), -1);
    else gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL);
}

void Announcer::describeValue(GtkAccessible* accessible, const std::optional<std::string>& text) {
    keepOwn(accessible, text);
    setDescription(accessible, text);
}

void Announcer::sayValue(GtkAccessible* accessible, const std::string& text) {
    auto* widget = GTK_WIDGET(accessible);
    if (auto* announcer = announcerOf(widget); announcer && announcer->focusedNode() == widget) announcer->say(text, widget);
}

void Announcer::announce(Gtk::Widget& from, const std::string& text) {
    if (auto* announcer = announcerOf(GTK_WIDGET(from.gobj()))) announcer->say(text, GTK_WIDGET(from.gobj()));
}

void Announcer::watch(Gtk::Label& line) {
    line.signal_map().connect([&line] {
        if (const auto text = line.get_text(); !text.empty()) announce(line, text);
    });
    // Another text in its place while it shows (one problem replaced by another) is said too.
    line.property_label().signal_changed().connect([&line, last = std::make_shared<std::string>(line.get_text())] {
        const std::string text = line.get_text();
        if (text == *last) return;
        *last = text;
        if (line.get_mapped() && !text.empty()) announce(line, text);
    });
}

}  // namespace gtkpresenter
