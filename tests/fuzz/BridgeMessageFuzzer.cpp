// A message the home page posts to the app's bridge: its JSON body, decoded as the web engine
// hands it over, delivered to a home screen that shows the web application.
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "core/Config.h"
#include "home/HomeStoryboard.h"
#include "home/UserHomeViewController.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/URL.h"
#include "platform/webkit/WKWebView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    static const auto home = [] {
        HomeStoryboard::registerScenes();
        auto screen = UserHomeViewController::make();
        screen->loadViewIfNeeded();
        const auto page = foundation::URL::parse(Config::webviewURL() + "home");
        if (!page) std::abort();
        screen->webView()->didCommitNavigation(*page);
        // The harness must reach the dispatch, not stop at the origin check.
        const auto before = appplatform::Analytics::shared()->events().size();
        screen->webView()->postMessage(UserHomeViewController::kHandlerName,
                                       {{"event", "FIREBASE"}, {"data", {{"event_name", "fuzz"}}}});
        if (appplatform::Analytics::shared()->events().size() == before) std::abort();
        return screen;
    }();
    const auto body = foundation::BoundedJSON::parse(fuzz::text(data, size));
    if (!body) return 0;
    home->webView()->postMessage(UserHomeViewController::kHandlerName, *body);
    environment.mainQueue().runUntilIdle();
    return 0;
}
