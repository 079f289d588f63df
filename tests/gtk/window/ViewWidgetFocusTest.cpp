// A mirror that goes while its node has the focus (a screen removed before the focus moved on, as a
// starved window may do): the toolkit keeps the node as the window's focus and tells it that the
// focus left only when the focus moves on, after the mirror and its C++ node have gone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <memory>

#include "gtk/Images.h"
#include "gtk/ViewPainter.h"
#include "gtk/ViewWidget.h"
#include "platform/uikit/UISlider.h"

namespace {

void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(ViewWidgetFocusTest, AMirrorThatGoesWithItsNodeFocusedLeavesNothingBehindToCall) {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    Gtk::init_gtkmm_internals();
    gtkpresenter::Images images(gtkpresenter::Images::defaultFolder());
    gtkpresenter::ViewPainter painter(images);
    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Button other("Other");
    window.set_child(box);
    box.append(other);
    auto slider = uikit::UISlider::make({0, 0, 200, 30});
    auto mirror = std::make_unique<gtkpresenter::ViewWidget>(slider, painter);
    mirror->set_size_request(200, 30);
    mirror->insert_at_end(box);
    window.present();
    settle();
    mirror->set_can_focus(true);
    ASSERT_TRUE(mirror->grab_focus());
    settle();
    ASSERT_NE(gtk_window_get_focus(window.gobj()), nullptr);
    // A screen's change drops the mirror, its node still focused.
    mirror->unparent();
    mirror.reset();
    settle();
    ASSERT_TRUE(other.grab_focus());
    settle();
    EXPECT_EQ(gtk_window_get_focus(window.gobj()), GTK_WIDGET(other.gobj()));
}

}  // namespace
