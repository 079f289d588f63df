#pragma once

#include "platform/webkit/WKScriptMessage.h"

namespace webkit {

class WKUserContentController;

// Receives the messages posted to the name it was registered under. Main queue.
class WKScriptMessageHandler {
  public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void userContentController(WKUserContentController& controller, const WKScriptMessage& message) = 0;
};

}  // namespace webkit
