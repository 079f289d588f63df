#pragma once

#include <optional>

#include "platform/foundation/URL.h"

namespace webkit {

// The frame of a page that posted a message or asked for a navigation: whether it is the page's
// main frame, and the address of the document it shows (its origin is the sender's origin).
struct WKFrameInfo {
    bool isMainFrame = true;
    std::optional<foundation::URL> url;
};

}  // namespace webkit
