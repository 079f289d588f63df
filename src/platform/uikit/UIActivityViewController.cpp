/*
 * Stores the texts to share and sets the presentation style that leaves the presenter visible.
 */
#include "platform/uikit/UIActivityViewController.h"

namespace uikit {

UIActivityViewController::UIActivityViewController(std::vector<std::string> activityItems)
    : items_(std::move(activityItems)) {
    setModalPresentationStyle(UIModalPresentationStyle::overFullScreen);
}

}  // namespace uikit
