// The floor for showing a web page: the least a GTK 4 program can do to show one page in WebKitGTK
// in a window of the phone's size, with nothing of the application around it. The benchmarks run it
// beside the real program and compare the time to the page's load and the memory held once it shows.
//
//   bare_webview URL DATA_DIR [HEADER_NAME HEADER_VALUE]
//
// The page is loaded with the one header given (the web application's pages greet the person from
// the identity token the app sends), in a persistent network session under DATA_DIR as the program
// keeps its own. Prints "loaded" when the load has finished, and stays until it is stopped.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {

struct Options {
    const char* url = nullptr;
    std::string dataDir;
    const char* headerName = nullptr;
    const char* headerValue = nullptr;
    WebKitNetworkSession* session = nullptr;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded\n");
    std::fflush(stdout);
}

void onActivate(GtkApplication* application, gpointer data) {
    auto* options = static_cast<Options*>(data);
    options->session = webkit_network_session_new((options->dataDir + "/webdata").c_str(),
                                                  (options->dataDir + "/webcache").c_str());
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 375, 667);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", options->session, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    WebKitURIRequest* request = webkit_uri_request_new(options->url);
    if (options->headerName) {
        soup_message_headers_replace(webkit_uri_request_get_http_headers(request), options->headerName,
                                     options->headerValue);
    }
    webkit_web_view_load_request(view, request);
    g_object_unref(request);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL DATA_DIR [HEADER_NAME HEADER_VALUE]\n", argv[0]);
        return 2;
    }
    Options options;
    options.url = argv[1];
    options.dataDir = argv[2];
    if (argc == 5) {
        options.headerName = argv[3];
        options.headerValue = argv[4];
    }
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), &options);
    char* programOnly[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
    g_object_unref(application);
    if (options.session) g_object_unref(options.session);
    return status;
}
