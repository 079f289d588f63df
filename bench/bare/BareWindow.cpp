// The floor for a first frame: the least a gtkmm program does to show a window of the phone's size
// with one label in it. The benchmarks time it beside the program's launch screen, from the process
// start to the first frame the window's frame clock finishes (as the probe reports it). It draws
// with the renderer the program would choose on this machine.
//
//   bare_window
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "gtk/Renderer.h"

namespace {

class BareWindow : public Gtk::Window {
  public:
    BareWindow() : label_("Quillmoret") {
        set_title("bare");
        set_default_size(375, 667);
        set_child(label_);
    }

  private:
    Gtk::Label label_;
};

}  // namespace

int main(int argc, char** argv) {
    gtkpresenter::chooseRenderer();  // before GTK opens the display, as the program does
    auto application = Gtk::Application::create("", Gio::Application::Flags::NON_UNIQUE);
    return application->make_window_and_run<BareWindow>(argc, argv);
}
