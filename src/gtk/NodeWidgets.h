#pragma once

#include <gtk/gtk.h>

#include <string>

namespace gtkpresenter {

// Keeps a node's own input handling from acting (keys and the pointer go elsewhere: to the model
// through the window, or to a web page): its controllers stay, since a text widget calls on them
// by the pointers it holds, but none of them sees a key or the pointer.
void silenceInput(GtkWidget* widget);

// Makes `editable`, which holds `shown`, hold `text` by replacing only what lies between their
// common start and end (whole characters), so that a screen reader hears the typed or deleted
// characters rather than the whole text again.
void replaceChanged(GtkEditable* editable, const std::string& shown, const std::string& text);

}  // namespace gtkpresenter
