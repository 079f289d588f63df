#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/Timer.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UIPageViewControllerDataSource.h"
#include "platform/uikit/UIPageViewControllerDelegate.h"
#include "shell/CarouselDelegate.h"

// The welcome screen's introduction pages ("page1" to "page4" of the storyboard), wrapping round
// both ways. While shown it turns to the next page every kAutoAdvanceInterval seconds, until the
// user swipes; the next appearance starts turning again from the page shown.
//
// Only one auto-advance timer runs at a time: an earlier one is invalidated before a new one starts,
// so appearing twice without disappearing in between cannot double the pace.
class CarouselViewController : public uikit::UIPageViewController,
                               public uikit::UIPageViewControllerDataSource,
                               public uikit::UIPageViewControllerDelegate {
  public:
    static constexpr double kAutoAdvanceInterval = 3.0;
    static constexpr const char* kPageScenes[] = {"page1", "page2", "page3", "page4"};
    static constexpr const char* kAccessibilityLabel = "Welcome pages";

    // Scroll transitions, horizontal, whatever the scene says.
    CarouselViewController()
        : UIPageViewController(TransitionStyle::scroll, NavigationOrientation::horizontal) {}

    // Held weakly.
    std::shared_ptr<CarouselDelegate> carouselDelegate() const { return carouselDelegate_.lock(); }
    void setCarouselDelegate(const std::shared_ptr<CarouselDelegate>& delegate) {
        carouselDelegate_ = delegate;
    }
    const std::vector<std::shared_ptr<uikit::UIViewController>>& pages() const { return pages_; }
    // The timer scheduled last; it stays here after it was invalidated.
    std::shared_ptr<uikit::Timer> timer() const { return timer_; }

    // Data source: the neighbours, wrapping round; nothing for a page that is not one of pages().
    std::shared_ptr<uikit::UIViewController> viewControllerBefore(
        uikit::UIPageViewController& pageViewController,
        const std::shared_ptr<uikit::UIViewController>& page) override;
    std::shared_ptr<uikit::UIViewController> viewControllerAfter(
        uikit::UIPageViewController& pageViewController,
        const std::shared_ptr<uikit::UIViewController>& page) override;

    // The timer's action: shows the next page, animated, and reports its position.
    virtual void nextPage();

    // Delegate: a page turn by the user ended, completed or not. Stops auto-advance and reports the
    // page shown.
    void didFinishAnimating(
        uikit::UIPageViewController& pageViewController, bool finished,
        const std::vector<std::shared_ptr<uikit::UIViewController>>& previousViewControllers,
        bool transitionCompleted) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    std::optional<int> indexOf(const std::shared_ptr<uikit::UIViewController>& page) const;
    std::shared_ptr<uikit::UIViewController> firstShownPage() const;
    void reportIndex(int index);
    // Tells a screen reader which page shows ("Page 2 of 4").
    void describePage(int index);

    std::weak_ptr<CarouselDelegate> carouselDelegate_;
    std::vector<std::shared_ptr<uikit::UIViewController>> pages_;
    std::shared_ptr<uikit::Timer> timer_;
};
