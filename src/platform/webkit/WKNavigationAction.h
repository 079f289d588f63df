#pragma once

#include "platform/foundation/URLSession.h"
#include "platform/webkit/WKFrameInfo.h"

namespace webkit {

// A navigation about to start: the request, and the frame it would load in.
struct WKNavigationAction {
    enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

    foundation::URLRequest request;
    WKFrameInfo targetFrame;
    NavigationType navigationType = NavigationType::other;
};

}  // namespace webkit
