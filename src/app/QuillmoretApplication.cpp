#include "app/QuillmoretApplication.h"

#include <giomm/appinfo.h>
#include <giomm/notification.h>
#include <giomm/simpleaction.h>
#include <nlohmann/json.hpp>

#include <iostream>

#include "app/Scenes.h"
#include "gtk/Presenter.h"
#include "gtk/WebViews.h"
#include "platform/dispatch/GLibQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UNUserNotificationCenter.h"
#include "platform/uikit/NSUserActivity.h"
#include "platform/uikit/UIApplication.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLaunch.h"

namespace {
constexpr const char* kOpenNotificationAction = "open-notification";

// The texts a push carries for the person: aps.alert as a text (the body) or {title, body}.
std::pair<std::string, std::string> alertTexts(const nlohmann::json& payload) {
    const auto aps = payload.find("aps");
    if (aps == payload.end() || !aps->is_object()) return {"Quillmoret", ""};
    const auto alert = aps->find("alert");
    if (alert == aps->end()) return {"Quillmoret", ""};
    if (alert->is_string()) return {"Quillmoret", alert->get<std::string>()};
    if (alert->is_object()) {
        return {alert->value("title", std::string("Quillmoret")), alert->value("body", std::string())};
    }
    return {"Quillmoret", ""};
}
}  // namespace

int QuillmoretApplication::printVersion() {
    const auto bundle = foundation::Bundle::main();
    const auto& resources = bundle->resourceDirectory();
    std::cout << "Quillmoret " << bundle->stringForInfoKey("CFBundleShortVersionString").value_or("") << " ("
              << QUILLMORET_ENV_NAME << ")\nresources: " << (resources.empty() ? "not found" : resources) << std::endl;
    return resources.empty() ? 1 : 0;
}

Glib::RefPtr<QuillmoretApplication> QuillmoretApplication::create() {
    return Glib::make_refptr_for_instance(new QuillmoretApplication());
}

QuillmoretApplication::QuillmoretApplication()
    : Gtk::Application("app.quillmoret." QUILLMORET_ENV_NAME, Gio::Application::Flags::HANDLES_COMMAND_LINE) {
    add_main_option_entry(Gio::Application::OptionType::STRING, "push", '\0',
                          "Deliver a push notification with this JSON payload", "JSON");
}

QuillmoretApplication::~QuillmoretApplication() = default;

void QuillmoretApplication::on_startup() {
    Gtk::Application::on_startup();
    // Everything of the model runs on the GLib main loop from here on.
    dispatch::setMainQueue(std::make_shared<dispatch::GLibQueue>());
    gtkpresenter::WebViews::prepareSandbox();

    auto open = Gio::SimpleAction::create(kOpenNotificationAction, Glib::VARIANT_TYPE_STRING);
    open->signal_activate().connect([](const Glib::VariantBase& parameter) {
        const auto identifier = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
        notifications::UNUserNotificationCenter::current()->open(identifier.raw());
    });
    add_action(open);
}

void QuillmoretApplication::launch() {
    if (launched_) return;
    launched_ = true;
    window_ = std::make_unique<Gtk::Window>();
    add_window(*window_);
    presenter_ = std::make_unique<gtkpresenter::Presenter>(*window_, foundation::dataDirectory());

    auto application = uikit::UIApplication::shared();
    application->setOpenURLHandler([](const foundation::URL& url) {
        try {
            return Gio::AppInfo::launch_default_for_uri(url.absoluteString());
        } catch (const Glib::Error& e) {
            std::cerr << "quillmoret: cannot open " << url.absoluteString() << ": " << e.what() << "\n";
            return false;
        }
    });
    window_->property_is_active().signal_changed().connect([this] {
        auto app = uikit::UIApplication::shared();
        if (window_->is_active()) {
            app->becomeActive();
        } else {
            app->resignActive();
        }
    });
    window_->signal_close_request().connect(
        [this] {
            uikit::UIApplication::shared()->enterBackground();
            return false;
        },
        false);

    ShellLaunch::wirePlatform();
    registerAllScenes();
    window_->present();
    application->launch(std::make_shared<AppDelegate>());
}

void QuillmoretApplication::on_activate() {
    launch();
    if (window_) window_->present();
}

void QuillmoretApplication::openLink(const std::string& text) {
    const auto url = foundation::URL::parse(text);
    if (!url) {
        std::cerr << "quillmoret: not a link: " << text << "\n";
        return;
    }
    auto app = uikit::UIApplication::shared();
    if (url->scheme() == "https" || url->scheme() == "http") {
        app->receiveUserActivity(uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, *url});
    } else {
        app->receiveURL(*url);
    }
}

void QuillmoretApplication::push(const nlohmann::json& payload) {
    const bool active = window_ && window_->is_active();
    const auto identifier = notifications::RemoteNotifications::shared()->receive(
        payload, active ? notifications::ApplicationState::active : notifications::ApplicationState::background);
    if (active) return;
    const auto [title, body] = alertTexts(payload);
    auto notification = Gio::Notification::create(title);
    if (!body.empty()) notification->set_body(body);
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
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i) links.emplace_back(argv[i]);
    g_strfreev(argv);
    // The launch finishes on the main loop; links and pushes follow it there.
    for (const auto& link : links) dispatch::postToMain([this, link] { openLink(link); });
    if (hasPush) {
        // The push service's own decoder: one JSON object, nested no deeper than a payload ever is.
        // Read here, and the invocation that brought the push is not kept: it is answered as this
        // returns, not after the screens have handled the push (a home screen reads its token and
        // loads its page on the way), so a second invocation ends as soon as its push was taken.
        if (auto payload = notifications::RemoteNotifications::payload(pushed.raw())) {
            dispatch::postToMain([this, payload = std::move(*payload)] { push(payload); });
        } else {
            line->printerr("quillmoret: --push needs a JSON object\n");
        }
    }
    if (links.empty() && !hasPush && window_) window_->present();
    return 0;
}
