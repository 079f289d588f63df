/*
 * Turns the pages of a page view controller by simulated swipes and by code, and checks which page
 * is shown, what the lifecycle log says and what the delegate hears. Carousel supplies its own
 * neighbouring pages and records each delegate report. A swipe asks the data source for the next
 * page, starts the transition at once and reports to the delegate only after the queue has
 * advanced. Pages set by code go through a completion callback instead.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UserInput.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

// Four pages that wrap around both ways, its own data source and delegate.
class Carousel : public UIPageViewController,
                 public UIPageViewControllerDataSource,
                 public UIPageViewControllerDelegate {
  public:
    // Must be filled before the view loads, because viewDidLoad shows the first page.
    std::vector<std::shared_ptr<UIViewController>> pages;
    // One entry per delegate report: finished, the page shown before, completed.
    std::vector<std::tuple<bool, std::shared_ptr<UIViewController>, bool>> finishes;

    void viewDidLoad() override {
        setDataSource(sharedAs<UIPageViewControllerDataSource>());
        setDelegate(sharedAs<UIPageViewControllerDelegate>());
        setViewControllers({pages.front()}, NavigationDirection::forward, false);
    }
    std::shared_ptr<UIViewController> viewControllerBefore(
        UIPageViewController&, const std::shared_ptr<UIViewController>& page) override {
        const auto i = index(page);
        // Without this check an unknown page would get a neighbour: -1 gives (-1 + 4 - 1) % 4 = 2
        // here, and page 0 in viewControllerAfter.
        if (i < 0) return nullptr;
        // For the first of four pages, (0 + 4 - 1) % 4 = 3, the last. The size is added before 1
        // is taken off because the arithmetic is unsigned and 0 - 1 would wrap to a huge number.
        return pages[(i + pages.size() - 1) % pages.size()];
    }
    std::shared_ptr<UIViewController> viewControllerAfter(
        UIPageViewController&, const std::shared_ptr<UIViewController>& page) override {
        const auto i = index(page);
        if (i < 0) return nullptr;
        // From the last of four pages, (3 + 1) % 4 = 0, the first.
        return pages[(i + 1) % pages.size()];
    }
    void didFinishAnimating(UIPageViewController&, bool finished,
                            const std::vector<std::shared_ptr<UIViewController>>& previous,
                            bool completed) override {
        finishes.emplace_back(finished, previous.front(), completed);
    }

  private:
    // Compares pointers, so a page is found by identity; the result is signed to leave room for
    // -1, not found.
    long index(const std::shared_ptr<UIViewController>& page) const {
        const auto it = std::find(pages.begin(), pages.end(), page);
        return it == pages.end() ? -1 : it - pages.begin();
    }
};

class UIPageViewControllerTest : public UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        // The pages go in before show(), which loads the view and so reads pages.front().
        for (const char* name : {"P1", "P2", "P3", "P4"}) carousel->pages.push_back(probe(name));
        show(carousel);
    }
    std::shared_ptr<UIViewController> shown() const { return carousel->viewControllers().front(); }

    std::shared_ptr<Carousel> carousel = std::make_shared<Carousel>();
};

TEST_F(UIPageViewControllerTest, SwipesTurnPagesBothWaysAndTellTheDelegateWhenSettled) {
    const auto& pages = carousel->pages;
    EXPECT_EQ(shown(), pages[0]);
    EXPECT_EQ(pages[0]->appearanceState(), UIViewController::AppearanceState::appeared);
    EXPECT_TRUE(carousel->finishes.empty()) << "pages set by code are not reported";

    ASSERT_TRUE(UserInput::swipe(pages[0]->view(), UISwipeGestureRecognizer::left));
    EXPECT_EQ(take(), (Log{"P2.loadView", "P2.didLoad", "P1.willDisappear", "P2.willAppear"}));
    EXPECT_TRUE(carousel->finishes.empty());
    queue().advance(0.3);
    EXPECT_EQ(shown(), pages[1]);
    ASSERT_EQ(carousel->finishes.size(), 1u);
    EXPECT_EQ(carousel->finishes[0], std::make_tuple(true, pages[0], true));
    EXPECT_EQ(pages[0]->parent(), nullptr);
    EXPECT_EQ(pages[1]->parent(), carousel);

    // The first swipe goes from page 1 back to page 0 and the second wraps to page 3; each turn
    // settles before the next begins.
    ASSERT_TRUE(UserInput::swipe(carousel->view(), UISwipeGestureRecognizer::right));
    queue().advance(0.3);
    ASSERT_TRUE(UserInput::swipe(carousel->view(), UISwipeGestureRecognizer::right));
    queue().advance(0.3);
    EXPECT_EQ(shown(), pages[3]) << "going back from the first page wraps to the last";
}

TEST_F(UIPageViewControllerTest, AnAbandonedSwipeKeepsThePageButStillEnds) {
    ASSERT_TRUE(UserInput::swipe(carousel->view(), UISwipeGestureRecognizer::left, false));
    queue().advance(0.3);
    EXPECT_EQ(shown(), carousel->pages[0]);
    ASSERT_EQ(carousel->finishes.size(), 1u);
    // The animation finished but the turn did not complete, so the previous page is also the one
    // still shown.
    EXPECT_EQ(carousel->finishes[0], std::make_tuple(true, carousel->pages[0], false));
}

TEST_F(UIPageViewControllerTest, NoPageThatWayMeansNoTurn) {
    struct Ends : UIPageViewControllerDataSource {
        std::shared_ptr<UIViewController> viewControllerBefore(
            UIPageViewController&, const std::shared_ptr<UIViewController>&) override {
            return nullptr;
        }
        std::shared_ptr<UIViewController> viewControllerAfter(
            UIPageViewController&, const std::shared_ptr<UIViewController>&) override {
            return nullptr;
        }
    };
    auto ends = std::make_shared<Ends>();
    carousel->setDataSource(ends);
    // With no neighbour to turn to, the swipe is not handled at all, hence false and no report,
    // unlike an abandoned swipe.
    EXPECT_FALSE(UserInput::swipe(carousel->view(), UISwipeGestureRecognizer::left));
    queue().advance(1);
    EXPECT_TRUE(carousel->finishes.empty());
}

TEST_F(UIPageViewControllerTest, PagesSetByCodeComplete) {
    // Stays empty until the callback runs, so the check below tells a callback that never came
    // from one that passed false.
    std::optional<bool> finished;
    carousel->setViewControllers({carousel->pages[2]}, UIPageViewController::NavigationDirection::forward,
                                 true, [&](bool f) { finished = f; });
    queue().advance(0.3);
    EXPECT_EQ(finished, true);
    EXPECT_EQ(shown(), carousel->pages[2]);
    EXPECT_TRUE(carousel->finishes.empty());
}

}  // namespace
