#pragma once

#include <gtk/gtk.h>

#include <string>

namespace gtkpresenter {

// Keeps a node's own input handling from acting (keys and the pointer go elsewhere: to the model
// through the window, or to a web page): its controllers stay, since a text widget calls on them
// by the pointers it holds, but none of them sees a key or the pointer.
void silenceInput(GtkWidget* widget);

// Has the toolkit put `widget`'s node on the screen reader's bus as soon as the widget is in a
// window, rather than as it first takes the focus. GTK 4.8 puts a node there only as it first takes
// the focus (or is listed by its holder), and sends everything set on it before (its name, a
// wheel's value text as its description) as changes right after that focus event: Orca, which
// read them with the focus, says the description again. Put there early, the node sends those
// changes while another has the focus, and Orca lets them pass.
void registerBeforeFocus(GtkWidget* widget);
// Puts `widget`'s node (in a window) on the bus now, for the same reason.
void registerNow(GtkWidget* widget);
// The same, once in the widget's life: before it first takes the focus.
void registerOnce(GtkWidget* widget);

// Makes `editable`, which holds `shown`, hold `text` by replacing only what lies between their
// common start and end (whole characters), so that a screen reader hears the typed or deleted
// characters rather than the whole text again.
void replaceChanged(GtkEditable* editable, const std::string& shown, const std::string& text);

}  // namespace gtkpresenter
