/*
 * Maps message names to weakly held handlers and hands each posted message to the live one under
 * its name. Expired entries can stay in the map until a delivery, a removal or a new registration
 * touches them.
 */
#include "platform/webkit/WKUserContentController.h"

namespace webkit {

void WKUserContentController::add(const std::shared_ptr<WKScriptMessageHandler>& handler,
                                  const std::string& name) {
    if (!handler) return;
    handlers_[name] = handler;
    didChange("scriptMessageHandlers");
}

void WKUserContentController::removeScriptMessageHandler(const std::string& name) {
    if (handlers_.erase(name) > 0) didChange("scriptMessageHandlers");
}

void WKUserContentController::removeAllScriptMessageHandlers() {
    if (handlers_.empty()) return;
    handlers_.clear();
    didChange("scriptMessageHandlers");
}

std::vector<std::string> WKUserContentController::handlerNames() const {
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_) {
        // Skips an expired handler but cannot erase it from this const method; deliver does that.
        if (!handler.expired()) names.push_back(name);
    }
    return names;
}

bool WKUserContentController::deliver(const WKScriptMessage& message) {
    const auto it = handlers_.find(message.name);
    if (it == handlers_.end()) return false;
    // The locked pointer keeps the handler alive during its call, even if that call unregisters
    // its own name.
    auto handler = it->second.lock();
    if (!handler) {
        handlers_.erase(it);
        didChange("scriptMessageHandlers");
        return false;
    }
    handler->userContentController(*this, message);
    return true;
}

}  // namespace webkit
