/*
 * Positions and sizes children from model frames while asking for no space itself. Allocation
 * tells three kinds apart: parts, which carry their own frame; widgets mirroring a view, shifted
 * by the holder's content origin and their own offset; and the rest, which get the holder's whole
 * area. Frames are read afresh on each pass, so a changed one shows only after another allocation.
 */
#include "gtk/FrameLayout.h"

#include <cmath>

#include "gtk/PageNodes.h"
#include "gtk/ViewWidget.h"

namespace gtkpresenter {

FrameLayout::FrameLayout() : Glib::ObjectBase("QuillmoretFrameLayout") {}

Glib::RefPtr<FrameLayout> FrameLayout::create() { return Glib::make_refptr_for_instance(new FrameLayout()); }

Gtk::SizeRequestMode FrameLayout::get_request_mode_vfunc(const Gtk::Widget&) const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void FrameLayout::measure_vfunc(const Gtk::Widget&, Gtk::Orientation, int, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    // A baseline of -1 tells GTK that there is none.
    minimum_baseline = natural_baseline = -1;
}

namespace {
// Position and size are rounded separately: x 10.4 with width 20.5 becomes 10 and 21. The
// allocation takes ownership of the transform, so it is not freed here.
void place(Gtk::Widget& widget, uikit::CGRect f) {
    graphene_point_t at{static_cast<float>(std::round(f.minX())), static_cast<float>(std::round(f.minY()))};
    gtk_widget_allocate(widget.gobj(), static_cast<int>(std::lround(f.width())), static_cast<int>(std::lround(f.height())),
                        -1, gsk_transform_translate(nullptr, &at));
}
}  // namespace

void FrameLayout::allocate_vfunc(const Gtk::Widget& widget, int width, int height, int) {
    // A scroll view shows its content from its offset.
    const auto* holder = dynamic_cast<const ViewWidget*>(&widget);
    const auto holderView = holder ? holder->view() : nullptr;
    const uikit::CGPoint origin = holderView ? holderView->contentOrigin() : uikit::CGPoint{};
    for (auto* child = const_cast<Gtk::Widget&>(widget).get_first_child(); child;
         child = child->get_next_sibling()) {
        // Hidden children, and those with a surface of their own such as popovers, are not the
        // parent's to place.
        if (!child->should_layout()) continue;
        if (auto* part = dynamic_cast<PartWidget*>(child)) {
            // A part's frame is used as it stands: neither the content origin nor a transition
            // offset is applied.
            place(*child, part->frame());
            continue;
        }
        auto* mirror = dynamic_cast<ViewWidget*>(child);
        if (!mirror || !mirror->view()) {
            child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
            // A web page's engine places only its own widgets: the nodes that tell the page's
            // controls (PageNodes) are placed here, where the page shows them.
            for (auto* node = child->get_first_child(); node; node = node->get_next_sibling()) {
                if (auto* listed = dynamic_cast<PageNode*>(node)) place(*node, listed->frame());
            }
            continue;
        }
        // The terms are summed before a single rounding: minY 300.4 with an origin of 120 and no
        // offset lands at 180.
        const auto frame = mirror->view()->frame();
        // Whole pixels, also while a transition moves it: texts stay as crisp as at rest.
        graphene_point_t at{static_cast<float>(std::round(frame.minX() - origin.x + mirror->offsetX)),
                            static_cast<float>(std::round(frame.minY() - origin.y + mirror->offsetY))};
        gtk_widget_allocate(child->gobj(), static_cast<int>(std::lround(frame.width())),
                            static_cast<int>(std::lround(frame.height())), -1,
                            gsk_transform_translate(nullptr, &at));
    }
}

}  // namespace gtkpresenter
