#include "gtk/ViewWidget.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

#include "gtk/FrameLayout.h"
#include "gtk/ViewPainter.h"
#include "platform/uikit/CAGradientLayer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKWebView.h"

namespace gtkpresenter {

using namespace uikit;

namespace {

GdkRGBA rgba(UIColor c, double alpha = 1.0) {
    return {static_cast<float>(c.red()), static_cast<float>(c.green()), static_cast<float>(c.blue()),
            static_cast<float>(c.alpha() * alpha)};
}

GskRoundedRect rounded(CGRect r, double radius) {
    GskRoundedRect out;
    graphene_rect_t rect = GRAPHENE_RECT_INIT(static_cast<float>(r.minX()), static_cast<float>(r.minY()),
                                              static_cast<float>(r.width()), static_cast<float>(r.height()));
    const float c = static_cast<float>(std::min({radius, r.width() / 2, r.height() / 2}));
    const graphene_size_t corner{c, c};
    gsk_rounded_rect_init(&out, &rect, &corner, &corner, &corner, &corner);
    return out;
}

void paintGradient(const CAGradientLayer& gradient, const Cairo::RefPtr<Cairo::Context>& cr) {
    const CGRect f = gradient.frame();
    const auto& colors = gradient.colors();
    if (colors.empty()) return;
    auto pattern = Cairo::LinearGradient::create(f.minX() + gradient.startPoint().x * f.width(),
                                                 f.minY() + gradient.startPoint().y * f.height(),
                                                 f.minX() + gradient.endPoint().x * f.width(),
                                                 f.minY() + gradient.endPoint().y * f.height());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double at = colors.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        if (const auto& locations = gradient.locations(); locations && i < locations->size()) at = (*locations)[i];
        const auto& c = colors[i];
        pattern->add_color_stop_rgba(at, c.red(), c.green(), c.blue(), c.alpha());
    }
    ViewPainter::roundedRect(cr, f, gradient.cornerRadius());
    cr->set_source(pattern);
    cr->fill();
}

// Views drawn on white when they have no colour of their own: the window; a screen's own view
// (the view of a storyboard scene is white, so a screen sliding or fading over another hides it);
// and a web view, which is opaque and white until its page draws (so the content the screen keeps
// beneath it never shows through while a page loads).
bool opaqueByDefault(const UIView& view) {
    if (!view.superview()) return true;
    if (dynamic_cast<const webkit::WKWebView*>(&view) || dynamic_cast<const webkit::UIWebView*>(&view)) return true;
    auto controller = view.viewController();
    return controller && !std::dynamic_pointer_cast<UIAlertController>(controller) &&
           !std::dynamic_pointer_cast<UIActivityViewController>(controller);
}

}  // namespace

ViewWidget::ViewWidget(const std::shared_ptr<UIView>& view, ViewPainter& painter)
    : Glib::ObjectBase("QuillmoretViewWidget"), view_(view), painter_(painter) {
    set_layout_manager(FrameLayout::create());
    // Input goes to the model through the window's controllers, which hit-test the model.
    // (only engine widgets, such as a web page, take events themselves).
    set_can_focus(false);
    syncState();
}

ViewWidget::~ViewWidget() {
    while (auto* child = get_first_child()) child->unparent();
}

void ViewWidget::syncState() {
    auto view = view_.lock();
    if (!view) return;
    set_visible(!view->isHidden());
    set_opacity(std::clamp(view->alpha() * fade, 0.0, 1.0));
    set_overflow(view->layer()->masksToBounds() ? Gtk::Overflow::HIDDEN : Gtk::Overflow::VISIBLE);
}

void ViewWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto view = view_.lock();
    if (!view) return;
    GtkSnapshot* s = snapshot->gobj();
    const CGRect bounds = view->bounds();
    const auto& layer = *view->layer();
    const double radius = layer.cornerRadius();
    const auto box = rounded(bounds, radius);

    if (layer.shadowOpacity() > 0) {
        const GdkRGBA color = rgba(layer.shadowColor(), layer.shadowOpacity());
        gtk_snapshot_append_outset_shadow(s, &box, &color, static_cast<float>(layer.shadowOffset().width),
                                          static_cast<float>(layer.shadowOffset().height), 0,
                                          static_cast<float>(layer.shadowRadius() * 2));
    }
    const bool clip = layer.masksToBounds() || radius > 0;
    auto background = view->backgroundColor();
    if (!background && opaqueByDefault(*view)) background = UIColor::white();
    if (background && background->alpha() > 0) {
        const GdkRGBA color = rgba(*background);
        graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(bounds.width()),
                                                  static_cast<float>(bounds.height()));
        if (radius > 0) gtk_snapshot_push_rounded_clip(s, &box);
        gtk_snapshot_append_color(s, &color, &rect);
        if (radius > 0) gtk_snapshot_pop(s);
    }
    if (ViewPainter::drawsContent(*view) || !layer.sublayers().empty()) {
        // Content stays in the bounds, except for a presented alert or sheet, which dims the window.
        const int spill = layer.masksToBounds() ? 0 : static_cast<int>(ViewPainter::kTextSpill);
        Gdk::Rectangle area(0, -spill, static_cast<int>(bounds.width()), static_cast<int>(bounds.height()) + 2 * spill);
        if (auto controller = view->viewController(); controller && controller->presentingViewController()) {
            area = Gdk::Rectangle(static_cast<int>(-view->frame().minX()), static_cast<int>(-view->frame().minY()),
                                  static_cast<int>(UIScreen::kBounds.width()),
                                  static_cast<int>(UIScreen::kBounds.height()));
        }
        auto cr = snapshot->append_cairo(area);
        if (clip && !layer.sublayers().empty()) {
            ViewPainter::roundedRect(cr, bounds, radius);
            cr->clip();
        }
        for (const auto& sublayer : layer.sublayers()) {
            if (auto gradient = std::dynamic_pointer_cast<CAGradientLayer>(sublayer)) paintGradient(*gradient, cr);
        }
        cr->reset_clip();
        painter_.paint(*view, cr, phase, {backdrop, boxShown});
    }
    if (layer.borderWidth() > 0) {
        const float w = static_cast<float>(layer.borderWidth());
        const float widths[4] = {w, w, w, w};
        const GdkRGBA c = rgba(layer.borderColor());
        const GdkRGBA colors[4] = {c, c, c, c};
        gtk_snapshot_append_border(s, &box, widths, colors);
    }
    if (layer.masksToBounds()) gtk_snapshot_push_rounded_clip(s, &box);
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) snapshot_child(*child, snapshot);
    if (layer.masksToBounds()) gtk_snapshot_pop(s);
}

}  // namespace gtkpresenter
