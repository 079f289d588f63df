#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

struct _WebKitNetworkSession;
struct _WebKitWebView;

namespace uikit {
class ModelObject;
}

namespace gtkpresenter {

class ViewWidget;

// Backs the model's web views with WebKitGTK views. The plain web view shows the HTML text the
// model holds, with JavaScript off. Every page keeps its data under one folder of the
// application's, not in WebKit's default place.
class WebViews {
  public:
    explicit WebViews(const std::filesystem::path& dataFolder);
    ~WebViews();

    // Keeps WebKit's sandbox on where this machine can run it; when it cannot (no user namespaces
    // for bubblewrap), turns it off and says so on the console. Call before the first web view.
    static void prepareSandbox();

    // A mirror of a web view was built: give it an engine view.
    void attach(ViewWidget& mirror);
    // The model web view changed.
    void changed(const uikit::ModelObject& view, std::string_view property, ViewWidget& mirror);
    void detach(ViewWidget& mirror);

  private:
    _WebKitWebView* engineOf(ViewWidget& mirror) const;
    void load(ViewWidget& mirror);

    _WebKitNetworkSession* session_ = nullptr;
    std::map<ViewWidget*, _WebKitWebView*> engines_;
};

}  // namespace gtkpresenter
