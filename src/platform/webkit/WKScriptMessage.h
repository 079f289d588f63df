#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/webkit/WKFrameInfo.h"

namespace webkit {

// One message a page posted with window.webkit.messageHandlers.<name>.postMessage(body). The body
// arrives as the page's value converted to JSON: an object, a text, a number, an array, a Boolean
// or null.
struct WKScriptMessage {
    std::string name;
    nlohmann::json body;
    WKFrameInfo frameInfo;
};

}  // namespace webkit
