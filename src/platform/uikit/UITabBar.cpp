/*
 * Holds the setters that replace a tab bar's items, selection and images; each stores the new
 * value before calling didChange.
 */
#include "platform/uikit/UITabBar.h"

namespace uikit {

// Announces on every call, even for an equal list, and leaves the selection untouched.
void UITabBar::setItems(std::optional<std::vector<std::shared_ptr<UITabBarItem>>> items) {
    items_ = std::move(items);
    didChange("items");
}

void UITabBar::setSelectedItem(const std::shared_ptr<UITabBarItem>& item) {
    // An item that no longer exists locks to null, so clearing it then announces nothing.
    if (selected_.lock() == item) return;
    selected_ = item;
    didChange("selectedItem");
}

void UITabBar::setShadowImage(std::optional<std::string> image) {
    if (shadowImage_ == image) return;
    shadowImage_ = std::move(image);
    didChange("shadowImage");
}

void UITabBar::setBackgroundImage(std::optional<std::string> image) {
    if (backgroundImage_ == image) return;
    backgroundImage_ = std::move(image);
    didChange("backgroundImage");
}

}  // namespace uikit
