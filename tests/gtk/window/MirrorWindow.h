#pragma once

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include "gtk/Images.h"
#include "gtk/ViewPainter.h"

namespace mirrortest {

// Whether the toolkit has a display to open windows on (its C++ side set up with it).
inline bool displayOpened() {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
}

// Runs what the main loop has ready, a few turns over.
inline void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

// A window holding a button ("Other") at the top of a column where a test places view mirrors.
struct MirrorWindow {
    gtkpresenter::Images images{gtkpresenter::Images::defaultFolder()};
    gtkpresenter::ViewPainter painter{images};
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    Gtk::Button other{"Other"};

    MirrorWindow() {
        window.set_child(box);
        box.append(other);
    }
};

}  // namespace mirrortest
