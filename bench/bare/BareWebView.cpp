// The floor for showing a web page: the least a GTK 4 program can do to show one page in WebKitGTK
// in a window of the phone's size, with nothing of the application around it. The benchmarks run it
// beside the real program and compare the time to the page's load and the memory held once it shows.
// It draws with the renderer the program would choose on this machine.
//
//   bare_webview URL DATA_DIR [HEADER_NAME HEADER_VALUE] [--wait MS]
//
// The page is loaded with the one header given (the web application's pages greet the person from
// the identity token the app sends), in a persistent network session under DATA_DIR as the program
// keeps its own. Prints "loaded" when the page's load has finished, and stays until it is stopped.
//
// With --wait, it starts as the program does behind its launch screen: once the main loop is idle
// it starts WebKit's processes with a spare view on an empty page, and only after MS milliseconds
// shows the page, in that spare view (once its empty page is in, when that takes longer). This is
// the fair floor for a launch that must wait before it shows the page.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtk/Renderer.h"

namespace {

struct Options {
    const char* url = nullptr;
    std::string dataDir;
    const char* headerName = nullptr;
    const char* headerValue = nullptr;
    int waitMs = -1;  // no wait, no spare view
    WebKitNetworkSession* session = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* spare = nullptr;
    bool spareReady = false;
    bool waited = false;
};

void onPageLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded\n");
    std::fflush(stdout);
}

WebKitWebView* newView(Options& options) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", options.session, nullptr));
}

void showPage(Options& options, WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(onPageLoadChanged), nullptr);
    gtk_window_set_child(GTK_WINDOW(options.window), GTK_WIDGET(view));
    WebKitURIRequest* request = webkit_uri_request_new(options.url);
    if (options.headerName) {
        soup_message_headers_replace(webkit_uri_request_get_http_headers(request), options.headerName,
                                     options.headerValue);
    }
    webkit_web_view_load_request(view, request);
    g_object_unref(request);
}

// The wait is over and the spare view's empty page is in: the page goes into the spare view.
void showPageInSpare(Options& options) {
    if (!options.waited || !options.spareReady || !options.spare) return;
    auto* view = options.spare;
    options.spare = nullptr;
    g_signal_handlers_disconnect_by_data(view, &options);
    showPage(options, view);
    g_object_unref(view);  // the window holds it now
}

void onActivate(GtkApplication* application, gpointer data) {
    auto* options = static_cast<Options*>(data);
    options->session = webkit_network_session_new((options->dataDir + "/webdata").c_str(),
                                                  (options->dataDir + "/webcache").c_str());
    options->window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(options->window), 375, 667);
    gtk_window_set_title(GTK_WINDOW(options->window), "bare");
    if (options->waitMs < 0) {
        showPage(*options, newView(*options));
        gtk_window_present(GTK_WINDOW(options->window));
        return;
    }
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) {
            auto* options = static_cast<Options*>(data);
            options->spare = newView(*options);
            g_object_ref_sink(options->spare);
            g_signal_connect(options->spare, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 auto* options = static_cast<Options*>(data);
                                 if (event != WEBKIT_LOAD_FINISHED) return;
                                 options->spareReady = true;
                                 showPageInSpare(*options);
                             }),
                             options);
            webkit_web_view_load_html(options->spare, "", nullptr);
            return G_SOURCE_REMOVE;
        },
        options, nullptr);
    g_timeout_add(static_cast<guint>(options->waitMs), +[](gpointer data) {
        auto* options = static_cast<Options*>(data);
        options->waited = true;
        showPageInSpare(*options);
        return G_SOURCE_REMOVE;
    }, options);
    gtk_window_present(GTK_WINDOW(options->window));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int positional = 0;
    const char* given[4] = {};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc) {
            options.waitMs = std::atoi(argv[++i]);
        } else if (positional < 4) {
            given[positional++] = argv[i];
        } else {
            positional = 5;
        }
    }
    if (positional != 2 && positional != 4) {
        std::fprintf(stderr, "usage: %s URL DATA_DIR [HEADER_NAME HEADER_VALUE] [--wait MS]\n", argv[0]);
        return 2;
    }
    gtkpresenter::chooseRenderer();  // before GTK opens the display, as the program does
    options.url = given[0];
    options.dataDir = given[1];
    if (positional == 4) {
        options.headerName = given[2];
        options.headerValue = given[3];
    }
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), &options);
    char* programOnly[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
    g_object_unref(application);
    if (options.spare) g_object_unref(options.spare);
    if (options.session) g_object_unref(options.session);
    return status;
}
