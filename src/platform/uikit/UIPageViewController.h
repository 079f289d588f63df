#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UIPageViewControllerDataSource.h"
#include "platform/uikit/UIPageViewControllerDelegate.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// Pages shown one at a time. The shown page is a child whose view fills the page view controller's
// view. Code sets the page with setViewControllers; the user turns pages by swiping (UserInput),
// which asks the data source for the neighbour and tells the delegate when the turn has ended.
// Data source and delegate are held weakly.
class UIPageViewController : public UIViewController {
  public:
    enum class TransitionStyle { pageCurl, scroll };
    enum class NavigationOrientation { horizontal, vertical };
    enum class NavigationDirection { forward, reverse };

    explicit UIPageViewController(TransitionStyle style = TransitionStyle::scroll,
                                  NavigationOrientation orientation = NavigationOrientation::horizontal)
        : style_(style), orientation_(orientation) {}

    TransitionStyle transitionStyle() const { return style_; }
    NavigationOrientation navigationOrientation() const { return orientation_; }

    std::shared_ptr<UIPageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<UIPageViewControllerDataSource>& dataSource) {
        dataSource_ = dataSource;
    }
    std::shared_ptr<UIPageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIPageViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // The shown pages (one).
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return pages_; }
    // Shows the first of `pages`; `completion` gets whether the whole animation ran.
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> pages,
                            NavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = {});

  protected:
    void loadView() override;

  private:
    friend class UserInput;
    // A page turn by the user; false when there is no page that way. A turn that does not complete
    // springs back to the shown page.
    bool turnPage(NavigationDirection direction, bool completes);

    TransitionStyle style_;
    NavigationOrientation orientation_;
    std::weak_ptr<UIPageViewControllerDataSource> dataSource_;
    std::weak_ptr<UIPageViewControllerDelegate> delegate_;
    std::vector<std::shared_ptr<UIViewController>> pages_;
};

}  // namespace uikit
