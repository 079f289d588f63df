#pragma once

#include <gtkmm/widget.h>

#include <memory>

#include "platform/uikit/UIView.h"

namespace gtkpresenter {

class ViewPainter;

// The mirror of one view of the model: draws the view's layer (shadow, background, gradient
// sublayers, border, corners) and its content, and holds the mirrors of its subviews, which a
// FrameLayout places at their frames. A running transition moves or fades it by the offsets below.
class ViewWidget : public Gtk::Widget {
  public:
    ViewWidget(const std::shared_ptr<uikit::UIView>& view, ViewPainter& painter);
    ~ViewWidget() override;

    std::shared_ptr<uikit::UIView> view() const { return view_.lock(); }

    // Reads the view's visibility, opacity and clipping into the widget.
    void syncState();

    double offsetX = 0;
    double offsetY = 0;
    double fade = 1.0;     // multiplies the view's alpha
    double phase = 0.0;    // 0..1, for spinners
    // An alert or share sheet coming or going: how far the window behind it is dimmed (0..1), and
    // whether its box shows (it goes at once when dismissed, so nothing shows through it).
    double backdrop = 1.0;
    bool boxShown = true;

  protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

  private:
    std::weak_ptr<uikit::UIView> view_;
    ViewPainter& painter_;
};

}  // namespace gtkpresenter
