#pragma once

#include <gtkmm/widget.h>

#include <optional>

#include "platform/uikit/CGGeometry.h"

namespace gtkpresenter {

// The keyboard focus's ring over the window: a dark blue line with a white line around it, so that
// one of the two stands out at least 3:1 from whatever the ring lies on (white screens, the app's
// blue buttons and bars, photographs, dimmed backdrops). It takes no input.
class FocusRing : public Gtk::Widget {
  public:
    static constexpr double kInner[3] = {0x00 / 255.0, 0x3A / 255.0, 0x8C / 255.0};  // #003A8C
    static constexpr double kOuter[3] = {1, 1, 1};
    static constexpr double kLine = 2;  // each of the two lines, in points

    FocusRing();
    // Rings `frame` (window points); nothing when empty.
    void show(std::optional<uikit::CGRect> frame);
    const std::optional<uikit::CGRect>& frame() const { return frame_; }

    // The contrast ratio of two colours (0..1 sRGB), as WCAG defines it: 1 to 21.
    static double contrast(const double a[3], const double b[3]);

  protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

  private:
    std::optional<uikit::CGRect> frame_;
};

}  // namespace gtkpresenter
