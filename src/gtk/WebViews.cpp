#include "gtk/WebViews.h"

#include <glib.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <iostream>

#include "gtk/ViewWidget.h"
#include "platform/webkit/UIWebView.h"

namespace gtkpresenter {

WebViews::WebViews(const std::filesystem::path& dataFolder) {
    const auto data = dataFolder / "webdata";
    const auto cache = dataFolder / "webcache";
    session_ = webkit_network_session_new(data.c_str(), cache.c_str());
}

WebViews::~WebViews() {
    for (auto& [mirror, engine] : engines_) {
        if (gtk_widget_get_parent(GTK_WIDGET(engine))) gtk_widget_unparent(GTK_WIDGET(engine));
        g_object_unref(engine);
    }
    g_clear_object(&session_);
}

void WebViews::prepareSandbox() {
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return;
    // WebKit runs its web processes inside bubblewrap; try the same kind of namespaces first.
    const gchar* argv[] = {"bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
    gint status = -1;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (ran && g_spawn_check_wait_status(status, nullptr)) return;
    if (error) g_error_free(error);
    std::cerr << "quillmoret: this machine cannot start WebKit's sandbox (bubblewrap failed); "
                 "web pages run without it\n";
    g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
}

WebKitWebView* WebViews::engineOf(ViewWidget& mirror) const {
    auto it = engines_.find(&mirror);
    return it == engines_.end() ? nullptr : it->second;
}

void WebViews::attach(ViewWidget& mirror) {
    auto plain = std::dynamic_pointer_cast<webkit::UIWebView>(mirror.view());
    if (!plain || engineOf(mirror)) return;
    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    auto* engine = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "settings",
                                                settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(engine);
    gtk_widget_set_parent(GTK_WIDGET(engine), GTK_WIDGET(mirror.gobj()));
    engines_[&mirror] = engine;
    load(mirror);
}

void WebViews::load(ViewWidget& mirror) {
    auto plain = std::dynamic_pointer_cast<webkit::UIWebView>(mirror.view());
    auto* engine = engineOf(mirror);
    if (!plain || !engine || !plain->html()) return;
    const auto base = plain->baseURL() ? plain->baseURL()->absoluteString() : std::string();
    webkit_web_view_load_html(engine, plain->html()->c_str(), base.empty() ? nullptr : base.c_str());
}

void WebViews::changed(const uikit::ModelObject&, std::string_view property, ViewWidget& mirror) {
    if (property == "html") load(mirror);
}

void WebViews::detach(ViewWidget& mirror) {
    auto* engine = engineOf(mirror);
    if (!engine) return;
    engines_.erase(&mirror);
    if (gtk_widget_get_parent(GTK_WIDGET(engine))) gtk_widget_unparent(GTK_WIDGET(engine));
    g_object_unref(engine);
}

}  // namespace gtkpresenter
