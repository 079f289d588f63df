/*
 * Runs a looping set of pages that turns by itself until the user turns one. The controller is its
 * own page data source and delegate: pages_ fixes the order, and the before and after lookups wrap
 * around at its ends. Timer turns go through nextPage and user turns through didFinishAnimating;
 * both end in reportIndex, which updates the accessibility text and tells the carousel delegate.
 * The timer starts when the view appears and stops when it disappears.
 */
#include "shell/CarouselViewController.h"

#include <string>

#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIStoryboard.h"

namespace {
constexpr const char* kMainStoryboard = "Main";
}

void CarouselViewController::viewDidLoad() {
    UIPageViewController::viewDidLoad();
    auto self = sharedAs<CarouselViewController>();
    setDelegate(self);
    setDataSource(self);

    auto board = storyboard();
    if (!board) board = uikit::UIStoryboard::named(kMainStoryboard);
    // The order of kPageScenes becomes the page order, and a position in pages_ is the index
    // reported to the delegate.
    for (const char* scene : kPageScenes) pages_.push_back(board->instantiateViewController(scene));

    setViewControllers({pages_.front()}, NavigationDirection::forward, false);
    // The pages are one stop for the keyboard: a screen reader names it and says which page shows.
    view()->setAccessibilityLabel(kAccessibilityLabel);
    describePage(0);
    // Only the count goes out here; an index follows with the first turn, so page 0 is implied
    // until then.
    if (auto delegate = carouselDelegate()) {
        delegate->carouselViewControllerDidUpdatePageCount(*this, static_cast<int>(pages_.size()));
    }
}

void CarouselViewController::viewDidAppear(bool animated) {
    UIPageViewController::viewDidAppear(animated);
    // Appearing again replaces the old timer; without this, two repeating timers could turn the
    // pages.
    if (timer_) timer_->invalidate();
    // The callback holds the controller weakly, so the timer does not keep it alive; once it is
    // gone, the next tick stops the timer.
    std::weak_ptr<CarouselViewController> weakSelf = sharedAs<CarouselViewController>();
    timer_ = uikit::Timer::scheduledTimer(kAutoAdvanceInterval, true, [weakSelf](uikit::Timer& timer) {
        if (auto self = weakSelf.lock()) {
            // Someone reading the pages with the keyboard or a screen reader has them to
            // themselves: they do not turn under that person's focus.
            const auto focus = uikit::UIFocus::focused();
            const auto view = self->viewIfLoaded();
            // This skips one tick only. The timer keeps repeating, so turning resumes once focus
            // has left the carousel.
            if (focus && view && (focus->view == view || focus->view->isDescendant(*view))) return;
            self->nextPage();
        } else {
            timer.invalidate();
        }
    });
}

void CarouselViewController::viewDidDisappear(bool animated) {
    UIPageViewController::viewDidDisappear(animated);
    if (timer_) timer_->invalidate();
}

std::optional<int> CarouselViewController::indexOf(
    const std::shared_ptr<uikit::UIViewController>& page) const {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] == page) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::shared_ptr<uikit::UIViewController> CarouselViewController::firstShownPage() const {
    const auto& shown = viewControllers();
    return shown.empty() ? nullptr : shown.front();
}

std::shared_ptr<uikit::UIViewController> CarouselViewController::viewControllerBefore(
    uikit::UIPageViewController& /*pageViewController*/,
    const std::shared_ptr<uikit::UIViewController>& page) {
    auto index = indexOf(page);
    if (!index) return nullptr;
    // Wraps backwards: with three pages, the one before index 0 is index 2.
    return *index == 0 ? pages_.back() : pages_[*index - 1];
}

std::shared_ptr<uikit::UIViewController> CarouselViewController::viewControllerAfter(
    uikit::UIPageViewController& /*pageViewController*/,
    const std::shared_ptr<uikit::UIViewController>& page) {
    auto index = indexOf(page);
    if (!index) return nullptr;
    // Wraps forwards: with three pages, index 2 gives 2 + 1 == 3, so the first page follows.
    return static_cast<std::size_t>(*index) + 1 == pages_.size() ? pages_.front() : pages_[*index + 1];
}

void CarouselViewController::nextPage() {
    auto shown = firstShownPage();
    if (!shown) return;
    auto next = viewControllerAfter(*this, shown);
    if (!next) return;
    setViewControllers({next}, NavigationDirection::forward, true);
    if (auto index = indexOf(next)) reportIndex(*index);
}

void CarouselViewController::didFinishAnimating(
    uikit::UIPageViewController& /*pageViewController*/, bool /*finished*/,
    const std::vector<std::shared_ptr<uikit::UIViewController>>& /*previousViewControllers*/,
    bool /*transitionCompleted*/) {
    // Whether the turn completed or sprang back, the user has taken over from the timer.
    auto index = indexOf(firstShownPage());
    if (!index) return;
    // The automatic turning stays off until viewDidAppear schedules a new timer.
    if (timer_) timer_->invalidate();
    reportIndex(*index);
}

void CarouselViewController::describePage(int index) {
    // Indexes count from 0 but the spoken text from 1: index 0 of three pages reads "Page 1 of 3".
    view()->setAccessibilityValue("Page " + std::to_string(index + 1) + " of " + std::to_string(pages_.size()));
}

void CarouselViewController::reportIndex(int index) {
    describePage(index);
    if (auto delegate = carouselDelegate()) delegate->carouselViewControllerDidUpdatePageIndex(*this, index);
}
