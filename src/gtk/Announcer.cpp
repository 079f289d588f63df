#include "gtk/Announcer.h"

#include <gtk/gtk.h>

namespace gtkpresenter {

namespace {
constexpr const char* kKey = "quillmoret-announcer";
}

Announcer::Announcer() {
    // The role is fixed before the accessible is first asked for.
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr);
    set_can_target(false);
    set_focusable(false);
    set_size_request(1, 1);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

Announcer::~Announcer() {
    if (auto* root = gtk_widget_get_root(GTK_WIDGET(gobj())); root && g_object_get_data(G_OBJECT(root), kKey) == this)
        g_object_set_data(G_OBJECT(root), kKey, nullptr);
}

void Announcer::serve(Gtk::Widget& window) { g_object_set_data(G_OBJECT(window.gobj()), kKey, this); }

void Announcer::say(const std::string& text) {
    if (text.empty()) return;
    auto* accessible = GTK_ACCESSIBLE(gobj());
    // The node goes out of the tree and comes back with the new text: its coming is what is said,
    // so the same text said twice (the same wrong code again) is heard twice.
    quiet();
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
    showing_ = true;
}

void Announcer::quiet() {
    if (!showing_) return;
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    showing_ = false;
}

void Announcer::announce(Gtk::Widget& from, const std::string& text) {
    auto* root = gtk_widget_get_root(GTK_WIDGET(from.gobj()));
    if (auto* announcer = root ? static_cast<Announcer*>(g_object_get_data(G_OBJECT(root), kKey)) : nullptr)
        announcer->say(text);
}

void Announcer::watch(Gtk::Label& line) {
    line.signal_map().connect([&line] {
        if (const auto text = line.get_text(); !text.empty()) announce(line, text);
    });
}

}  // namespace gtkpresenter
