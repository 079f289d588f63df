#pragma once

#include <memory>

namespace uikit {

class UIPageViewController;
class UIViewController;

// Gives a page view controller the neighbours of a page when the user turns pages.
class UIPageViewControllerDataSource {
  public:
    virtual ~UIPageViewControllerDataSource() = default;
    // The page before / after `page`; null when there is none.
    virtual std::shared_ptr<UIViewController> viewControllerBefore(
        UIPageViewController& pageViewController, const std::shared_ptr<UIViewController>& page) = 0;
    virtual std::shared_ptr<UIViewController> viewControllerAfter(
        UIPageViewController& pageViewController, const std::shared_ptr<UIViewController>& page) = 0;
};

}  // namespace uikit
