// A mirror that goes while its node has the focus (a screen removed before the focus moved on, as a
// starved window may do): the toolkit keeps the node as the window's focus and tells it that the
// focus left only when the focus moves on, after the mirror and its C++ node have gone.
#include <gtest/gtest.h>

#include <memory>

#include "MirrorWindow.h"
#include "gtk/ViewWidget.h"
#include "platform/uikit/UISlider.h"

namespace {

using mirrortest::settle;

TEST(ViewWidgetFocusTest, AMirrorThatGoesWithItsNodeFocusedLeavesNothingBehindToCall) {
    ASSERT_TRUE(mirrortest::displayOpened()) << "no display";
    mirrortest::MirrorWindow shown;
    auto& window = shown.window;
    auto& other = shown.other;
    auto slider = uikit::UISlider::make({0, 0, 200, 30});
    auto mirror = std::make_unique<gtkpresenter::ViewWidget>(slider, shown.painter);
    mirror->set_size_request(200, 30);
    mirror->insert_at_end(shown.box);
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
