#pragma once

#include <gtk/gtk.h>

#include <string>

namespace gtkpresenter {

// Keeps a node's own input handling from acting (keys and the pointer go elsewhere: to the model
// through the window, or to a web page): its controllers stay, since a text widget calls on them
// by the pointers it holds, but none of them sees a key or the pointer.
void silenceInput(GtkWidget* widget);

// GTK 4.8 puts a node on the screen reader's bus only as it first takes the focus (or is listed by
// its holder), and sends everything set on it before (a field's name, the screen's explanation of
// it as its description, a wheel's value text) as changes. A reader that runs a little behind takes
// the focus event up before such a change sent just ahead of it, and says the change again, as
// news of the node it has come to.
//
// Puts `widget`'s node on the bus as it comes into a window, before it is realized (called from its
// root handler): the toolkit then takes what was set on it for its state, and sends no change.
void registerAsRooted(GtkWidget* widget);
// Puts `widget`'s node (in a window) on the bus now, sending what was set on it before.
void registerNow(GtkWidget* widget);
// The same, once in the widget's life: before it first takes the focus.
void registerOnce(GtkWidget* widget);

// Makes `editable`, which holds `shown`, hold `text` by replacing only what lies between their
// common start and end (whole characters), so that a screen reader hears the typed or deleted
// characters rather than the whole text again.
void replaceChanged(GtkEditable* editable, const std::string& shown, const std::string& text);

}  // namespace gtkpresenter
