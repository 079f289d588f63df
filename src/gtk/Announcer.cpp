#include "gtk/Announcer.h"

#include <algorithm>

#include "gtk/NodeWidgets.h"

namespace gtkpresenter {

namespace {
constexpr const char* kKey = "quillmoret-announcer";
constexpr const char* kOwnDescription = "quillmoret-description";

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
}  // namespace

Announcer::~Announcer() {
    giveBack();
    for (auto& waiting : pending_) {
        if (waiting->source) g_object_remove_weak_pointer(G_OBJECT(waiting->source), reinterpret_cast<gpointer*>(&waiting->source));
    }
    if (window_ && g_object_get_data(G_OBJECT(window_), kKey) == this) g_object_set_data(G_OBJECT(window_), kKey, nullptr);
}

void Announcer::serve(Gtk::Widget& window, std::function<void()> wake) {
    window_ = GTK_WIDGET(window.gobj());
    wake_ = std::move(wake);
    g_object_set_data(G_OBJECT(window_), kKey, this);
}

void Announcer::say(const std::string& text, GtkWidget* source) {
    if (text.empty()) return;
    // Texts that come before the focus settles are said together, none written over by the next,
    // and the same text once.
    if (std::none_of(pending_.begin(), pending_.end(), [&](const auto& waiting) { return waiting->text == text; })) {
        auto waiting = std::make_unique<Waiting>(Waiting{text, source, source != nullptr});
        if (waiting->source) g_object_add_weak_pointer(G_OBJECT(waiting->source), reinterpret_cast<gpointer*>(&waiting->source));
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

void Announcer::flush(GtkWidget* focus) {
    auto* node = focus ? focusNode(focus) : nullptr;
    if (described_ && described_ != node) giveBack();
    if (pending_.empty() || !node) return;
    // A line that went with its screen before the focus settled (an invitation put back as the
    // editor opened over it) is not said on the screen that came.
    std::string text;
    for (auto& waiting : pending_) {
        if (waiting->source) g_object_remove_weak_pointer(G_OBJECT(waiting->source), reinterpret_cast<gpointer*>(&waiting->source));
        if (waiting->fromSource && (!waiting->source || !gtk_widget_get_mapped(waiting->source))) continue;
        text += (text.empty() ? "" : " ") + waiting->text;
    }
    pending_.clear();
    if (text.empty()) return;
    // A node about to take the focus may not be on the bus yet: put there as the focus comes, it
    // would send the text as a change after the focus event too, and Orca would say it twice.
    auto* now = window_ && GTK_IS_WINDOW(window_) ? gtk_window_get_focus(GTK_WINDOW(window_)) : nullptr;
    if (!now || focusNode(now) != node) registerNow(node);
    auto* accessible = GTK_ACCESSIBLE(node);
    // Cleared first, so that the same text said again (the same wrong code twice) is a change.
    gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
    if (described_ != node) {
        described_ = node;
        g_object_add_weak_pointer(G_OBJECT(described_), reinterpret_cast<gpointer*>(&described_));
    }
}

void Announcer::giveBack() {
    if (!described_) return;
    g_object_remove_weak_pointer(G_OBJECT(described_), reinterpret_cast<gpointer*>(&described_));
    auto* accessible = GTK_ACCESSIBLE(described_);
    described_ = nullptr;
    if (const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(accessible), kOwnDescription)))
        gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, own, -1);
    else
        gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

void Announcer::describe(GtkAccessible* accessible, const std::optional<std::string>& text) {
    g_object_set_data_full(G_OBJECT(accessible), kOwnDescription, text ? g_strdup(text->c_str()) : nullptr, g_free);
    if (text) gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text->c_str(), -1);
    else gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

void Announcer::announce(Gtk::Widget& from, const std::string& text) {
    auto* root = gtk_widget_get_root(GTK_WIDGET(from.gobj()));
    if (auto* announcer = root ? static_cast<Announcer*>(g_object_get_data(G_OBJECT(root), kKey)) : nullptr)
        announcer->say(text, GTK_WIDGET(from.gobj()));
}

void Announcer::flushOnto(Gtk::Widget& target) {
    auto* root = gtk_widget_get_root(GTK_WIDGET(target.gobj()));
    if (auto* announcer = root ? static_cast<Announcer*>(g_object_get_data(G_OBJECT(root), kKey)) : nullptr;
        announcer && announcer->waiting())
        announcer->flush(GTK_WIDGET(target.gobj()));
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
