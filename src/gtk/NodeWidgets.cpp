#include "gtk/NodeWidgets.h"

#include <algorithm>

namespace gtkpresenter {

namespace {

// A byte that goes on a UTF-8 character rather than starting one.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

void silenceInput(GtkWidget* widget) {
    auto* list = gtk_widget_observe_controllers(widget);
    for (guint i = 0, n = g_list_model_get_n_items(list); i < n; ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
        gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_NONE);
        g_object_unref(controller);
    }
    g_object_unref(list);
}

void registerNow(GtkWidget* widget) {
    // The toolkit has no call for it; a change of whether the node can take the focus registers it
    // (in a window, as it now is) with the bus.
    const bool focusable = gtk_widget_get_focusable(widget);
    gtk_widget_set_focusable(widget, !focusable);
    gtk_widget_set_focusable(widget, focusable);
    // Any update, even of nothing, then sends what was set before.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), static_cast<GtkAccessibleProperty>(-1));
}

constexpr const char* kOnBus = "quillmoret-on-bus";

void registerOnce(GtkWidget* widget) {
    if (g_object_get_data(G_OBJECT(widget), kOnBus)) return;
    registerNow(widget);
    g_object_set_data(G_OBJECT(widget), kOnBus, GINT_TO_POINTER(1));
}

void registerAsRooted(GtkWidget* widget) {
    // Not realized yet, the toolkit clears what was waiting to be sent without sending it.
    registerNow(widget);
    g_object_set_data(G_OBJECT(widget), kOnBus, GINT_TO_POINTER(1));
}

void replaceChanged(GtkEditable* editable, const std::string& shown, const std::string& text) {
    if (text == shown) return;
    std::size_t head = 0;
    const std::size_t shorter = std::min(text.size(), shown.size());
    while (head < shorter && text[head] == shown[head]) ++head;
    while (head > 0 && continues(text[head])) --head;
    std::size_t tail = 0;
    while (tail < shorter - head && text[text.size() - 1 - tail] == shown[shown.size() - 1 - tail]) ++tail;
    while (tail > 0 && continues(text[text.size() - tail])) --tail;
    const auto from = static_cast<int>(g_utf8_strlen(shown.data(), static_cast<gssize>(head)));
    const auto to = static_cast<int>(g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size() - tail)));
    if (to > from) gtk_editable_delete_text(editable, from, to);
    const std::string inserted = text.substr(head, text.size() - tail - head);
    if (!inserted.empty()) {
        int at = from;
        gtk_editable_insert_text(editable, inserted.data(), static_cast<int>(inserted.size()), &at);
    }
}

}  // namespace gtkpresenter
