/*
 * Each setter compares first, stores the new value and only then calls didChange with the
 * property's name, so an equal value stays silent and code run by didChange already reads the new
 * one.
 */
#include "platform/uikit/UITabBarItem.h"

namespace uikit {

void UITabBarItem::setTitle(std::optional<std::string> title) {
    // Optionals compare presence as well as content: going from no title to "" is a change.
    if (title_ == title) return;
    title_ = std::move(title);
    didChange("title");
}

void UITabBarItem::setImage(std::optional<std::string> image) {
    if (image_ == image) return;
    image_ = std::move(image);
    didChange("image");
}

void UITabBarItem::setSelectedImage(std::optional<std::string> image) {
    if (selectedImage_ == image) return;
    selectedImage_ = std::move(image);
    didChange("selectedImage");
}

void UITabBarItem::setTag(int tag) {
    if (tag_ == tag) return;
    tag_ = tag;
    didChange("tag");
}

void UITabBarItem::setTitlePositionAdjustment(UIOffset offset) {
    if (titleAdjustment_ == offset) return;
    titleAdjustment_ = offset;
    didChange("titlePositionAdjustment");
}

void UITabBarItem::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    didChange("enabled");
}

}  // namespace uikit
