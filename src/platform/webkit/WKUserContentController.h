#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ModelObject.h"
#include "platform/webkit/WKScriptMessage.h"
#include "platform/webkit/WKScriptMessageHandler.h"

namespace webkit {

// The script-message handlers of the web views that share it, by name. A page can post to a name
// only while a handler is registered under it (the name then exists as
// window.webkit.messageHandlers.<name>).
//
// Handlers are held weakly: a handler that has gone away is never called, and its name is dropped
// when a message finds it gone. Registering a name again replaces the earlier handler. Changes are
// announced as "scriptMessageHandlers".
class WKUserContentController : public uikit::ModelObject {
  public:
    WKUserContentController() = default;
    static std::shared_ptr<WKUserContentController> make() { return std::make_shared<WKUserContentController>(); }

    void add(const std::shared_ptr<WKScriptMessageHandler>& handler, const std::string& name);
    void removeScriptMessageHandler(const std::string& name);
    void removeAllScriptMessageHandlers();
    // The names that have a live handler, in order.
    std::vector<std::string> handlerNames() const;

    // Hands `message` to the handler registered under its name. False (and nothing called) when
    // no live handler has that name.
    bool deliver(const WKScriptMessage& message);

  private:
    std::map<std::string, std::weak_ptr<WKScriptMessageHandler>> handlers_;
};

}  // namespace webkit
