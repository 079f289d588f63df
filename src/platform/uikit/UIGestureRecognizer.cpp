/*
 * Holds a gesture's actions and settings, and runs the actions when the gesture is recognised. The
 * setters report a change only when the value differs.
 */
#include "platform/uikit/UIGestureRecognizer.h"

namespace uikit {

void UIGestureRecognizer::addTarget(std::weak_ptr<const void> target, Action action) {
    actions_.emplace_back(std::move(target), std::move(action));
}

void UIGestureRecognizer::addAction(Action action) {
    actions_.emplace_back(std::move(action));
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    didChange("enabled");
}

void UIGestureRecognizer::setCancelsTouchesInView(bool cancels) {
    if (cancelsTouchesInView_ == cancels) return;
    cancelsTouchesInView_ = cancels;
    didChange("cancelsTouchesInView");
}

bool UIGestureRecognizer::recognize() {
    if (!enabled_) return false;
    auto self = sharedAs<UIGestureRecognizer>();  // an action may detach and drop this recogniser
    // Loops over a copy, so an action may add others without upsetting the loop; those first run
    // at the next recognition.
    const auto actions = actions_;
    for (const auto& entry : actions) entry.invoke(*this);
    return true;
}

}  // namespace uikit
