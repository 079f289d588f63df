// A message the home page posts to the app's bridge, as the web engine hands it over (JSON text
// from the page's top-level document): bounded and decoded by the web view, then delivered to a
// home screen that shows the web application. Inputs reach past the bound (BridgeMessage.options),
// so that long fields and the bound itself are tried.
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "core/Config.h"
#include "home/HomeStoryboard.h"
#include "home/UserHomeViewController.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/URL.h"
#include "platform/webkit/WKWebView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    static const auto page = foundation::URL::parse(Config::webviewURL() + "home");
    static const auto home = [] {
        HomeStoryboard::registerScenes();
        auto screen = UserHomeViewController::make();
        screen->loadViewIfNeeded();
        if (!page) std::abort();
        screen->webView()->didCommitNavigation(*page);
        // The harness must reach the dispatch, not stop at the origin check.
        const auto before = appplatform::Analytics::shared()->events().size();
        screen->webView()->postMessageJSON(UserHomeViewController::kHandlerName,
                                           R"({"event":"FIREBASE","data":{"event_name":"fuzz"}})", {true, page});
        if (appplatform::Analytics::shared()->events().size() == before) std::abort();
        return screen;
    }();
    // Each input in a second of its own: the bridge's budget a second would otherwise drop every
    // input past the first few hundred unread.
    environment.mainQueue().advance(1.0);
    home->webView()->postMessageJSON(UserHomeViewController::kHandlerName, fuzz::text(data, size), {true, page});
    environment.mainQueue().runUntilIdle();
    return 0;
}
