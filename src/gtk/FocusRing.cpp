/*
 * Strokes a two-line ring around a rectangle laid over the window. A call to show stores the
 * rectangle and switches the widget's visibility, and drawing reads it back later. The contrast
 * arithmetic uses only its arguments.
 */
#include "gtk/FocusRing.h"

#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

namespace gtkpresenter {

namespace {
// Undoes the sRGB curve per channel before weighting; the weights add up to 1, so black gives 0
// and white 1.
double luminance(const double c[3]) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}
}  // namespace

FocusRing::FocusRing() : Glib::ObjectBase("QuillmoretFocusRing") {
    // A decoration: a screen reader hears the focus move, and never meets the ring itself.
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
    set_can_target(false);
    set_can_focus(false);
    set_visible(false);
}

double FocusRing::contrast(const double a[3], const double b[3]) {
    const double la = luminance(a), lb = luminance(b);
    // The larger goes on top, so the arguments' order does not matter: black and white give 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void FocusRing::show(std::optional<uikit::CGRect> frame) {
    if (frame && (frame->width() <= 0 || frame->height() <= 0)) frame.reset();
    const bool same = frame_.has_value() == frame.has_value() &&
                      (!frame || (frame->minX() == frame_->minX() && frame->minY() == frame_->minY() &&
                                  frame->width() == frame_->width() && frame->height() == frame_->height()));
    if (same) return;
    frame_ = frame;
    set_visible(frame_.has_value());
    queue_draw();
}

void FocusRing::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!frame_) return;
    const double width = get_width(), height = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, static_cast<int>(width), static_cast<int>(height)));
    // The ring lies just outside the control, kept inside the window.
    auto ring = [&](double outset, const double colour[3]) {
        // A stroke is centred on its path, so half a line's inset keeps its full width visible.
        const double inset = kLine / 2;
        const double x0 = std::max(inset, frame_->minX() - outset), y0 = std::max(inset, frame_->minY() - outset);
        const double x1 = std::min(width - inset, frame_->maxX() + outset);
        const double y1 = std::min(height - inset, frame_->maxY() + outset);
        cr->set_source_rgb(colour[0], colour[1], colour[2]);
        cr->set_line_width(kLine);
        cr->rectangle(x0, y0, x1 - x0, y1 - y0);
        cr->stroke();
    };
    // With kLine at 2 the outsets are 4 and 2: white covers 3 to 5 points outside the control,
    // blue 1 to 3. Where the window's edge pushes both onto one path, blue, drawn last, stays on
    // top.
    ring(1 + kLine * 1.5, kOuter);
    ring(1 + kLine / 2, kInner);
}

}  // namespace gtkpresenter
