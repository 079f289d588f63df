#pragma once

#include <memory>
#include <vector>

namespace uikit {

class UIPageViewController;
class UIViewController;

// Told when a page turn the user started has ended, whether it completed or sprang back. Not told
// about pages set by code.
class UIPageViewControllerDelegate {
  public:
    virtual ~UIPageViewControllerDelegate() = default;
    virtual void didFinishAnimating(
        UIPageViewController& pageViewController, bool finished,
        const std::vector<std::shared_ptr<UIViewController>>& previousViewControllers,
        bool transitionCompleted) {}
};

}  // namespace uikit
