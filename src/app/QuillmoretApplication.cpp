#include "app/QuillmoretApplication.h"

#include <giomm/appinfo.h>
#include <giomm/notification.h>
#include <giomm/simpleaction.h>
#include <glib-unix.h>
#include <gtkmm/shortcutcontroller.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "app/Scenes.h"
#include "gtk/Presenter.h"
#include "gtk/WebViews.h"
#include "platform/dispatch/GLibQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ConsoleText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UNUserNotificationCenter.h"
#include "platform/uikit/NSUserActivity.h"
#include "platform/uikit/UIApplication.h"
#include "shell/AppDelegate.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/ShellLaunch.h"

namespace {
constexpr const char* kOpenNotificationAction = "open-notification";

// Outside input as the console may show it: control characters escaped, and no more than a line of
// it.
std::string shown(std::string_view text) { return foundation::consoleText(text, foundation::kConsoleTextBytes); }

// A command line past this many arguments is refused whole, with one line: nobody hands the program
// more links at once, and each would cost a line and a turn of the main loop.
constexpr std::size_t kMaxArguments = 64;
// A link longer than this is not one the program makes or handles; it is refused unread.
constexpr std::size_t kMaxLinkBytes = 8 * 1024;

// The links the program acts on: its own scheme, in any case, and https links on its link domains
// (universal links). Anything else would only be dropped further on without a word.
bool handlesLink(const foundation::URL& url) {
    if (url.scheme() == PushNotificationServiceImpl::kCustomScheme) return true;
    return url.scheme() == "https" && appplatform::DynamicLinks::shared()->isLinkDomain(url.host());
}

// Outside input that cannot be read is refused to whoever invoked the program, on its own console
// (and the window's, when that is another process).
void refuse(const Glib::RefPtr<Gio::ApplicationCommandLine>& line, const std::string& why) {
    const std::string text = "quillmoret: " + why + "\n";
    line->printerr(text);
    if (line->is_remote()) std::cerr << text;
}
}  // namespace

int QuillmoretApplication::printVersion() {
    const auto bundle = foundation::Bundle::main();
    const auto& resources = bundle->resourceDirectory();
    std::cout << "Quillmoret " << bundle->stringForInfoKey("CFBundleShortVersionString").value_or("") << " ("
              << QUILLMORET_ENV_NAME << ")\nresources: " << (resources.empty() ? "not found" : resources) << std::endl;
    return resources.empty() ? 1 : 0;
}

Glib::RefPtr<QuillmoretApplication> QuillmoretApplication::create(bool rendererChosen) {
    auto application = Glib::make_refptr_for_instance(new QuillmoretApplication());
    application->rendererChosen_ = rendererChosen;
    return application;
}

QuillmoretApplication::QuillmoretApplication()
    : Gtk::Application("app.quillmoret." QUILLMORET_ENV_NAME, Gio::Application::Flags::HANDLES_COMMAND_LINE) {
    // The desktop session asks it to end with the session, as it ends the session's other programs.
    property_register_session() = true;
    add_main_option_entry(Gio::Application::OptionType::STRING, "push", '\0',
                          "Deliver a push notification with this JSON payload", "JSON");
}

QuillmoretApplication::~QuillmoretApplication() = default;

void QuillmoretApplication::on_startup() {
    Gtk::Application::on_startup();
    // Everything of the model runs on the GLib main loop from here on.
    dispatch::setMainQueue(std::make_shared<dispatch::GLibQueue>());
    gtkpresenter::WebViews::prepareSandbox();

    // Asked to end by a signal (a session's end, Ctrl+C in a terminal, a closed terminal), the
    // program ends as when its window closes: the application resigns active and goes to the
    // background, then the main loop ends and the program exits with success.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            +[](gpointer self) -> gboolean {
                static_cast<QuillmoretApplication*>(self)->end();
                return G_SOURCE_CONTINUE;  // a second request while ending is the same request
            },
            this);
    }

    // Any process on the session bus may activate the action: its parameter is checked, not trusted.
    auto open = Gio::SimpleAction::create(kOpenNotificationAction, Glib::VARIANT_TYPE_STRING);
    open->signal_activate().connect([](const Glib::VariantBase& parameter) {
        if (!parameter || !parameter.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
        const auto identifier = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
        notifications::UNUserNotificationCenter::current()->open(identifier.raw());
    });
    add_action(open);
}

void QuillmoretApplication::end() {
    if (launched_) uikit::UIApplication::shared()->terminate();
    quit();
}

void QuillmoretApplication::on_shutdown() {
    if (launched_) uikit::UIApplication::shared()->terminate();
    // The window and its mirrors go while the toolkit is still up, and what the user defaults'
    // writer was given is on disk before the program exits.
    presenter_.reset();
    if (window_) remove_window(*window_);
    window_.reset();
    // No worker outlives the main loop: a request still running (a token refresh, a held poll) is
    // given up and its thread joined before the exit handlers and static destructors run. Before
    // the defaults' last write, so that what a finishing task stored is written too.
    dispatch::WorkerPool::shared()->shutdown();
    foundation::UserDefaults::waitForStandardWrites();
    Gtk::Application::on_shutdown();
}

void QuillmoretApplication::launch() {
    if (launched_) return;
    launched_ = true;
    window_ = std::make_unique<Gtk::Window>();
    add_window(*window_);
    presenter_ = std::make_unique<gtkpresenter::Presenter>(*window_, foundation::dataDirectory());

    auto application = uikit::UIApplication::shared();
    application->setOpenURLHandler([rendererChosen = rendererChosen_](const foundation::URL& url) {
        try {
            auto context = Gio::AppLaunchContext::create();
            if (rendererChosen) context->unsetenv("GSK_RENDERER");
            return Gio::AppInfo::launch_default_for_uri(url.absoluteString(), context);
        } catch (const Glib::Error& e) {
            std::cerr << "quillmoret: cannot open " << shown(url.absoluteString()) << ": " << shown(e.what()) << "\n";
            return false;
        }
    });
    // On a desktop a window behind another is still in use (a person reading it beside another
    // program, a screen reader taking the keys for a moment): the application goes inactive only
    // when nothing of it can be seen or used, the window minimised or hidden or the screen locked,
    // and active again when it can. (A session's end comes as a signal: end().)
    window_->property_visible().signal_changed().connect([this] { followBackground(); });
    window_->signal_realize().connect([this] {
        if (auto* surface = window_->get_surface() ? window_->get_surface()->gobj() : nullptr; GDK_IS_TOPLEVEL(surface))
            g_signal_connect_swapped(surface, "notify::state", G_CALLBACK(+[](QuillmoretApplication* self) {
                                         self->followBackground();
                                     }),
                                     this);
    });
    property_screensaver_active().signal_changed().connect([this] { followBackground(); });
    // Closing the window ends the program, active or not: its close button, the window manager,
    // or Ctrl+Q and Ctrl+W, the desktop's keys for closing a program of one window. The window is
    // kept until the main loop has ended, and goes with the presenter on the way out.
    window_->signal_close_request().connect(
        [this] {
            end();
            return true;
        },
        false);
    auto closeKeys = Gtk::ShortcutController::create();
    closeKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    closeKeys->set_scope(Gtk::ShortcutScope::LOCAL);
    for (const char* keys : {"<Control>q", "<Control>w"}) {
        closeKeys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(keys),
                                                      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                          end();
                                                          return true;
                                                      })));
    }
    window_->add_controller(closeKeys);

    ShellLaunch::wirePlatform();
    registerAllScenes();
    // The model's launch first: it starts the launch screen's wait, which then runs while the
    // toolkit sets up the window's drawing, and the first frame already shows the launch screen.
    application->launch(std::make_shared<AppDelegate>());
    window_->present();
}

void QuillmoretApplication::followBackground() {
    if (!window_) return;
    bool background = !window_->get_visible() || property_screensaver_active().get_value();
    if (auto* surface = window_->get_surface() ? window_->get_surface()->gobj() : nullptr; GDK_IS_TOPLEVEL(surface))
        background = background || (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    if (background == background_) return;
    background_ = background;
    auto app = uikit::UIApplication::shared();
    if (background)
        app->resignActive();
    else
        app->becomeActive();
}

void QuillmoretApplication::on_activate() {
    launch();
    if (window_) window_->present();
}

void QuillmoretApplication::openLink(const foundation::URL& url) {
    auto app = uikit::UIApplication::shared();
    if (url.scheme() == "https") {
        app->receiveUserActivity(uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, url});
    } else {
        app->receiveURL(url);
    }
}

void QuillmoretApplication::push(const nlohmann::json& payload) {
    const bool active = window_ && window_->is_active();
    const auto identifier = notifications::RemoteNotifications::shared()->receive(
        payload, active ? notifications::ApplicationState::active : notifications::ApplicationState::background);
    if (active) return;
    // The payload was read whole before it came here; the platform's reading of its texts serves.
    const auto texts = notifications::RemoteNotifications::alertTexts(payload).value_or(
        notifications::RemoteNotifications::AlertTexts{});
    auto notification = Gio::Notification::create(texts.title.empty() ? "Quillmoret" : texts.title);
    if (!texts.body.empty()) notification->set_body(texts.body);
    notification->set_default_action_variant(std::string("app.") + kOpenNotificationAction,
                                                Glib::Variant<Glib::ustring>::create(identifier));
    send_notification(identifier, notification);
}

int QuillmoretApplication::on_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
    launch();
    const auto options = line->get_options_dict();
    Glib::ustring pushed;
    const bool hasPush = options && options->lookup_value("push", pushed);
    int argc = 0;
    char** argv = line->get_arguments(argc);
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    if (count > kMaxArguments) {
        g_strfreev(argv);
        refuse(line, "refused a command line of " + std::to_string(count) + " arguments (the most is " +
                         std::to_string(kMaxArguments) + ")");
        return EXIT_FAILURE;
    }
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    g_strfreev(argv);

    // Everything is read here, before anything acts on it: what cannot be read is refused, and the
    // invoker's exit status says so (a second invocation gets the status of this command line).
    int status = EXIT_SUCCESS;
    std::vector<foundation::URL> links;
    for (const auto& argument : arguments) {
        auto url = argument.size() <= kMaxLinkBytes ? foundation::URL::parse(argument) : std::nullopt;
        if (!url) {
            refuse(line, "not a link: " + shown(argument));
            status = EXIT_FAILURE;
        } else if (!handlesLink(*url)) {
            refuse(line, "not a link this program opens: " + shown(argument));
            status = EXIT_FAILURE;
        } else {
            links.push_back(std::move(*url));
        }
    }
    std::optional<nlohmann::json> payload;
    if (hasPush) {
        // The push service's own decoder: one JSON object, nested no deeper than a payload ever is,
        // with texts where the alert has texts.
        std::string why;
        payload = notifications::RemoteNotifications::payload(pushed.raw(), &why);
        if (!payload) {
            refuse(line, "--push refused: " + why + ": " + shown(pushed.raw()));
            status = EXIT_FAILURE;
        }
    }

    // The launch finishes on the main loop; links and pushes follow it there. The invocation that
    // brought them is not kept: it is answered as this returns, not after the screens have handled
    // them (a home screen reads its token and loads its page on the way), so a second invocation
    // ends as soon as what it brought was taken.
    for (auto& link : links) dispatch::postToMain([this, link = std::move(link)] { openLink(link); });
    if (payload) dispatch::postToMain([this, payload = std::move(*payload)] { push(payload); });
    if (arguments.empty() && !hasPush && window_) window_->present();
    return status;
}
