#pragma once

#include <memory>

namespace uikit {

class UITabBar;
class UITabBarItem;

// Told when the user selects a tab bar item.
class UITabBarDelegate {
  public:
    virtual ~UITabBarDelegate() = default;
    virtual void tabBarDidSelect(UITabBar& tabBar, const std::shared_ptr<UITabBarItem>& item) {}
};

}  // namespace uikit
