#pragma once

#include <giomm/applicationcommandline.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace foundation {
class URL;
}

namespace gtkpresenter {
class Presenter;
}

// The desktop program: one instance per user and environment. The first invocation builds the
// window and launches the application; a later one hands its arguments to the running instance:
// a link of the app's own scheme goes to the open-URL road, an https link on one of its link
// domains arrives as a universal link, `--push '<json>'` arrives as a remote notification. A link
// or push that cannot be read, a link the program does not handle (another scheme, another host),
// a push past the platform's payload size and a command line of too many arguments are refused:
// the invoking process says why and exits with a failure status. The application is active while its
// window can be seen and used (not minimised or hidden, the screen not locked), whether or not it
// has the focus; a push that arrives while the window is not the focused one is also shown as a
// desktop notification, which opens it as a tap would.
class QuillmoretApplication : public Gtk::Application {
  public:
    // `rendererChosen`: the program chose GTK's renderer for itself (GSK_RENDERER); the programs
    // it opens links with do not inherit that choice.
    static Glib::RefPtr<QuillmoretApplication> create(bool rendererChosen = false);
    // `--version`: the version and where the program's resources were found (non-zero when they
    // were not). Answered before the toolkit starts, so it needs no display.
    static int printVersion();
    ~QuillmoretApplication() override;

  protected:
    QuillmoretApplication();
    void on_startup() override;
    // Whatever else ended the main loop, the application ends the same way as on a closed window.
    void on_shutdown() override;
    void on_activate() override;
    int on_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& commandLine) override;

  private:
    void launch();
    // Ends the program as a person asked it to (the window closed, Ctrl+Q, a signal): the
    // application resigns active and goes to the background, and the main loop ends.
    void end();
    void openLink(const foundation::URL& url);
    void push(const nlohmann::json& payload);
    // Resigns active when the window went to the background (minimised, hidden, the screen
    // locked), becomes active when it came back; a change of focus is neither.
    void followBackground();

    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<gtkpresenter::Presenter> presenter_;
    bool launched_ = false;
    bool background_ = false;
    bool rendererChosen_ = false;
};
