#include "gtk/Announcer.h"

#include <algorithm>


namespace gtkpresenter {

namespace {
constexpr const char* kKey = "quillmoret-announcer";
constexpr const char* kOwnDescription = "quillmoret-description";
constexpr const char* kOwnName = "quillmoret-name";
constexpr const char* kFocusCount = "quillmoret-focus-count";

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
    giveNameBack();
    setWeak(settled_, nullptr);
    giveBack();
    for (auto& waiting : pending_) unwatchSource(*waiting);
    if (window_ && g_object_get_data(G_OBJECT(window_), kKey) == this) g_object_set_data(G_OBJECT(window_), kKey, nullptr);
}

void Announcer::serve(Gtk::Widget& window, std::function<void()> wake) {
    window_ = GTK_WIDGET(window.gobj());
    wake_ = std::move(wake);
    g_object_set_data(G_OBJECT(window_), kKey, this);
    if (GTK_IS_WINDOW(window_))
        focusHandler_ = g_signal_connect(window_, "notify::focus-widget", G_CALLBACK(&Announcer::focusMoved), this);
}

void Announcer::focusMoved(GtkWindow* window, GParamSpec*, gpointer self) {
    auto* announcer = static_cast<Announcer*>(self);
    auto* focus = gtk_window_get_focus(window);
    auto* node = focus ? focusNode(focus) : nullptr;
    if (announcer->named_ && announcer->named_ != node) announcer->giveNameBack();
    if (node) {
        const auto count = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(node), kFocusCount));
        g_object_set_data(G_OBJECT(node), kFocusCount, GUINT_TO_POINTER(count < 2 ? count + 1 : 2));
    }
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
    if (named_ && named_ != node) giveNameBack();
    // Whether the focus has come to the node since the last flush: a screen reader may not have
    // taken it up yet.
    const bool arrived = node != settled_;
    setWeak(settled_, node);
    // Said only on the node that has the focus: what a screen reader reads of a node as the focus
    // comes is what the node is by the time it comes to that event, and the next focus event
    // it finds waiting may be an old one of the same node.
    if (pending_.empty() || !node || node != focusedNode()) return;
    // A line that went with its screen before the focus settled (an invitation put back as the
    // editor opened over it) is not said on the screen that came.
    std::string text;
    for (auto& waiting : pending_) {
        const bool gone = waiting->fromSource && (!waiting->source || !gtk_widget_get_mapped(waiting->source));
        if (!gone) text += (text.empty() ? "" : " ") + waiting->text;
        unwatchSource(*waiting);
    }
    pending_.clear();
    if (text.empty()) return;
    const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(node), kOwnName));
    const std::string named = !own || !*own ? text : std::string(own) + ", " + text;
    // A control whose name holds a text takes the next one there too, so that its name says what is
    // true now; the same text again is said as a change, the name being the same. As the focus
    // first comes to a control, GTK tells of its name once more, after the focus: a name given then
    // would follow that, and a reader that read the new one with the focus would hear the old and
    // the new as two changes. There the text is said as a change.
    const bool cameBack = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(node), kFocusCount)) > 1;
    if (own && nameChangeIsSaid(node) && ((arrived && cameBack) || (named_ == node && givenName_ != named)))
        sayInName(node, own, named);
    else
        sayAsChange(node, text);
}

void Announcer::sayInName(GtkWidget* node, const std::string& own, const std::string& named) {
    ownName_ = own;
    givenName_ = named;
    setWeak(named_, node);
    gtk_accessible_update_property(GTK_ACCESSIBLE(node), GTK_ACCESSIBLE_PROPERTY_LABEL, givenName_.c_str(), -1);
}

void Announcer::giveNameBack() {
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
    if (auto* announcer = announcerOf(widget); announcer && announcer->named_ == widget) setWeak(announcer->named_, nullptr);
    setName(accessible, text);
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
