#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UITabBarDelegate.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// A bar of items at the bottom of the screen (49 points high). It may have no item list at all,
// which differs from an empty one. Selecting an item by code does not tell the delegate; the user's
// selection (UserInput) does.
class UITabBar : public UIView {
  public:
    static constexpr CGRect kFrame{0, 618, 375, 49};

    explicit UITabBar(CGRect frame = kFrame) : UIView(frame) {}
    static std::shared_ptr<UITabBar> make(CGRect frame = kFrame) { return std::make_shared<UITabBar>(frame); }

    const std::optional<std::vector<std::shared_ptr<UITabBarItem>>>& items() const { return items_; }
    void setItems(std::optional<std::vector<std::shared_ptr<UITabBarItem>>> items);
    std::shared_ptr<UITabBarItem> selectedItem() const { return selected_.lock(); }
    // Null clears the selection.
    void setSelectedItem(const std::shared_ptr<UITabBarItem>& item);

    std::shared_ptr<UITabBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITabBarDelegate>& delegate) { delegate_ = delegate; }

    // Image names: "" is an empty image, nothing the default look.
    const std::optional<std::string>& shadowImage() const { return shadowImage_; }
    void setShadowImage(std::optional<std::string> image);
    const std::optional<std::string>& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::optional<std::string> image);

  private:
    std::optional<std::vector<std::shared_ptr<UITabBarItem>>> items_;
    std::weak_ptr<UITabBarItem> selected_;
    std::weak_ptr<UITabBarDelegate> delegate_;
    std::optional<std::string> shadowImage_;
    std::optional<std::string> backgroundImage_;
};

}  // namespace uikit
