#pragma once

#include <gtkmm/layoutmanager.h>

namespace gtkpresenter {

// Places each child of a view's widget at its model frame (plus the offset of a running
// transition), whatever size GTK would ask for: the model decides where things go. A child that
// mirrors no view (an engine widget such as a web view) fills its parent. Measures nothing, so
// GTK's minimum sizes never move what the model placed.
class FrameLayout : public Gtk::LayoutManager {
  public:
    static Glib::RefPtr<FrameLayout> create();

  protected:
    FrameLayout();
    Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget& widget) const override;
    void measure_vfunc(const Gtk::Widget& widget, Gtk::Orientation orientation, int for_size, int& minimum,
                       int& natural, int& minimum_baseline, int& natural_baseline) const override;
    void allocate_vfunc(const Gtk::Widget& widget, int width, int height, int baseline) override;
};

}  // namespace gtkpresenter
