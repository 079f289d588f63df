/*
 * Holds the content and state of one tab bar item, which a bar lists and selects through shared
 * pointers. The constructor fills in title, image and tag without announcing anything; later
 * changes go through the setters, which call didChange when a value really changes.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/ModelObject.h"

namespace uikit {

// One item of a tab bar: a title, an image (asset name) and a tag.
class UITabBarItem : public ModelObject {
  public:
    UITabBarItem(std::optional<std::string> title, std::optional<std::string> image, int tag)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}
    static std::shared_ptr<UITabBarItem> make(std::optional<std::string> title,
                                              std::optional<std::string> image, int tag) {
        return std::make_shared<UITabBarItem>(std::move(title), std::move(image), tag);
    }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& image() const { return image_; }
    void setImage(std::optional<std::string> image);
    // Absent until set: neither the constructor nor make takes it, and the getter does not fall
    // back to image().
    const std::optional<std::string>& selectedImage() const { return selectedImage_; }
    void setSelectedImage(std::optional<std::string> image);
    int tag() const { return tag_; }
    void setTag(int tag);
    UIOffset titlePositionAdjustment() const { return titleAdjustment_; }
    void setTitlePositionAdjustment(UIOffset offset);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

  private:
    std::optional<std::string> title_;
    std::optional<std::string> image_;
    std::optional<std::string> selectedImage_;
    // Has no default here, so the constructor must supply it.
    int tag_;
    UIOffset titleAdjustment_;
    bool enabled_ = true;
};

}  // namespace uikit
