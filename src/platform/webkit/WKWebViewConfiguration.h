#pragma once

#include <memory>

#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebsiteDataStore.h"

namespace webkit {

// What a web view is made with: its script-message handlers and its website data store. A new
// configuration has an empty content controller and the default (persistent) data store. The web
// view keeps the configuration it was made with.
struct WKWebViewConfiguration {
    std::shared_ptr<WKUserContentController> userContentController = WKUserContentController::make();
    std::shared_ptr<WKWebsiteDataStore> websiteDataStore = WKWebsiteDataStore::defaultDataStore();
};

}  // namespace webkit
