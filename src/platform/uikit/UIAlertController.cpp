#include "platform/uikit/UIAlertController.h"

namespace uikit {

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     Style style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(UIModalPresentationStyle::overFullScreen);
}

void UIAlertController::setMessage(std::optional<std::string> message) {
    if (message_ == message) return;
    message_ = std::move(message);
    didChange("message");
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
    if (!action) return;
    actions_.push_back(std::move(action));
    didChange("actions");
}

}  // namespace uikit
