/*
 * Tests the welcome screen inside the shell's root container and storyboard, with a user pool on a
 * fake transport and a main queue whose clock the tests move by hand. Set-up installs replacements
 * for the stored defaults, the pool and two scenes; showWelcome then fades the screen in and finds
 * its stack and embedded carousel. The tests cover the carousel's timer, swipes and page dots, the
 * reset after a recorded sign-out, the navigation bar, and the sign-in button's events and
 * automatic login. Logins finish off the main thread, so they are awaited in real time instead of
 * by advancing the queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <jwt/jwt.hpp>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UserInput.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/PoolConfiguration.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/UserPool.h"
#include "platform/userpool/UserPoolFixture.h"
#include "shell/AppDelegate.h"
#include "shell/CarouselPageViewController.h"
#include "shell/CarouselViewController.h"
#include "shell/RootViewController.h"
#include "shell/ShellStoryboard.h"
#include "shell/WelcomeServiceImpl.h"
#include "shell/WelcomeViewController.h"
#include "support/TestEnvironment.h"

namespace {

using nlohmann::json;
using uikit::UIFocus;
using uikit::UINavigationController;
using uikit::UIPageViewController;
using uikit::UIStoryboard;
using uikit::UIViewController;
using uikit::UserInput;
using userpooltest::FakeTransport;
using Direction = UIPageViewController::NavigationDirection;

constexpr const char* kUser = "5551230001";

// An identity token the client can read; the signature is never checked.
std::string idToken() {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    // The user name matches the one the session is stored under, and the expiry lies an hour
    // ahead, so the token is still current while the test runs.
    token.add_claim("cognito:username", kUser)
        .add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1));
    return token.signature();
}

// Hears the welcome service's answers, which come on a worker thread.
class RecordingWelcomeDelegate : public WelcomeDelegate {
  public:
    void handleNewUsernameAndPassword() override {}
    void handleAutoLoginComplete(std::shared_ptr<RegisterResponse> response) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(response->status);
        changed_.notify_all();
    }
    bool waitForAnswers(std::size_t count, double seconds = 60.0) {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before waiting, so answers that came in earlier
        // count too. The result is false if fewer than count have arrived when the time is up.
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return statuses_.size() >= count; });
    }
    std::vector<std::optional<Status>> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Status>> statuses_;
};

// The welcome stack as the root container shows it, from the shell's storyboard, with the
// application delegate holding the window and the user pool on a fake transport. The splash stack
// is a plain stand-in, so no launch decision runs.
class WelcomeScreenTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        foundation::UserDefaults::setStandard(defaults);

        // The transport is set before registerPool takes the configuration. The pool is then
        // fetched under the key it was registered with, which TearDown also uses to remove it.
        userpool::ServiceConfiguration configuration("us-east-1", userpool::LogLevel::None);
        configuration.setEndpoint("https://pool.example.test/");
        configuration.setTransport(transport);
        userpool::UserPool::registerPool(configuration, {"client-1", "pool-1"},
                                         Config::AWSCognitoUserPoolsSignInProviderKey());
        pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
        transport->on("GetUser", [](const json&) {
            return FakeTransport::ok({{"Username", kUser}, {"UserAttributes", json::array()}});
        });

        // The shell's own scenes go in first, so that the two registrations below take effect over
        // scenes of the same name.
        ShellStoryboard::registerScenes();
        UIStoryboard::registerScene(
            ShellStoryboard::kStoryboardName, ShellStoryboard::kSplashNavController,
            [](UIStoryboard&) { return UINavigationController::make(std::make_shared<UIViewController>()); });
        UIStoryboard::registerScene(ShellStoryboard::kStoryboardName, ShellStoryboard::kCreateAccountScene,
                                    [](UIStoryboard&) { return std::make_shared<UIViewController>(); });

        // The application has its delegate before the root container is created, and the delegate
        // has the window before it becomes visible. Running the queue until idle finishes the work
        // this has queued before a test starts.
        uikit::UIApplication::shared()->setDelegate(delegate);
        window = uikit::UIWindow::make();
        window->setRootViewController(
            UIStoryboard::named(ShellStoryboard::kStoryboardName)->instantiateInitialViewController());
        delegate->setWindow(window);
        window->makeKeyAndVisible();
        queue().runUntilIdle();
        // Events logged while the window came up lie before this mark, so newEvents leaves them
        // out.
        seenEvents = appplatform::Analytics::shared()->events().size();
    }
    void TearDown() override {
        // The application, the storyboard registry, the registered pools and the standard defaults
        // outlive the fixture, so each is put back before the next test sets up its own.
        uikit::UIApplication::shared()->setDelegate(nullptr);
        UIStoryboard::resetRegistry();
        userpool::UserPool::removePool(Config::AWSCognitoUserPoolsSignInProviderKey());
        foundation::UserDefaults::setStandard(nullptr);
        MainQueueTest::TearDown();
    }

    void showWelcome() {
        // Moving the clock by the fade duration completes the change of screens, after which the
        // stack and the welcome screen can be looked up from the root. The carousel is found by
        // type among the welcome screen's children. A failed assertion leaves just this helper,
        // not the calling test.
        delegate->rootViewController()->showWelcomeViewController();
        queue().advance(RootViewController::kFadeDuration);
        stack = std::dynamic_pointer_cast<UINavigationController>(delegate->rootViewController()->current());
        ASSERT_NE(stack, nullptr);
        welcome = std::dynamic_pointer_cast<WelcomeViewController>(stack->topViewController());
        ASSERT_NE(welcome, nullptr);
        for (const auto& child : welcome->children()) {
            if (auto found = std::dynamic_pointer_cast<CarouselViewController>(child)) carousel = found;
        }
        ASSERT_NE(carousel, nullptr);
    }

    // The shown page's scene, "page1" to "page4".
    std::string shownPage() const {
        const auto& shown = carousel->viewControllers();
        return shown.empty() ? "none" : shown.front()->sceneIdentifier().value_or("?");
    }
    int dot() const { return welcome->pageControl()->currentPage(); }

    // Covers the welcome screen with another screen and uncovers it again.
    void coverAndUncover() {
        // Each transition is run to its end, so the welcome screen has fully left and appeared
        // again when this returns.
        stack->pushViewController(std::make_shared<UIViewController>(), true);
        queue().advance(UIViewController::kTransitionDuration);
        stack->popViewController(true);
        queue().advance(UIViewController::kTransitionDuration);
    }

    std::vector<std::string> newEvents() {
        // Takes the events from the mark to the end, cuts the environment prefix off each name and
        // moves the mark. With seenEvents at 5 and 7 events logged it returns the last two, and an
        // immediate second call returns none. It can also be called just to discard what came
        // before.
        auto all = appplatform::Analytics::shared()->events();
        std::vector<std::string> names;
        for (auto i = seenEvents; i < all.size(); ++i) {
            names.push_back(all[i].name.substr(Config::EnvironmentPrefix().size()));
        }
        seenEvents = all.size();
        return names;
    }

    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::inMemory();
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<userpool::UserPool> pool;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<uikit::UIWindow> window;
    std::shared_ptr<UINavigationController> stack;
    std::shared_ptr<WelcomeViewController> welcome;
    std::shared_ptr<CarouselViewController> carousel;
    std::size_t seenEvents = 0;
};

TEST_F(WelcomeScreenTest, CarouselIsEmbeddedWithFourPagesAndTheFirstShown) {
    std::vector<std::string> dotChanges;
    // The observer is in place before the screen is shown, since the page count is set during that
    // time. It is removed before the checks because it writes to a local list by reference.
    auto token = uikit::ModelObject::addChangeObserver(
        [&](const uikit::ModelObject& object, std::string_view property) {
            auto control = dynamic_cast<const uikit::UIPageControl*>(&object);
            if (control && property == "numberOfPages")
                dotChanges.push_back(std::to_string(control->numberOfPages()));
        });
    showWelcome();
    uikit::ModelObject::removeChangeObserver(token);

    EXPECT_EQ(dotChanges, (std::vector<std::string>{"4"})) << "the count reaches the page control once";
    EXPECT_EQ(dot(), 0);
    EXPECT_EQ(carousel->carouselDelegate(), welcome);
    EXPECT_EQ(carousel->view()->superview(), welcome->containerView());
    EXPECT_EQ(carousel->transitionStyle(), UIPageViewController::TransitionStyle::scroll);
    EXPECT_EQ(carousel->navigationOrientation(), UIPageViewController::NavigationOrientation::horizontal);
    std::vector<std::string> scenes;
    for (const auto& page : carousel->pages()) {
        scenes.push_back(page->sceneIdentifier().value_or("?"));
        // Pages that have not been shown may have no view yet, so the view is loaded before the
        // label is asked for. The unchecked cast below relies on every page being a
        // CarouselPageViewController.
        page->loadViewIfNeeded();
        auto label = std::static_pointer_cast<CarouselPageViewController>(page)->label();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font(), uikit::UIFont::systemFont(22, uikit::UIFont::Weight::light));
        EXPECT_FALSE(label->text().value_or("").empty());
    }
    EXPECT_EQ(scenes, (std::vector<std::string>{"page1", "page2", "page3", "page4"}));
    EXPECT_EQ(shownPage(), "page1");
    EXPECT_TRUE(stack->isNavigationBarHidden());
    EXPECT_TRUE(stack->isToolbarHidden());
}

TEST_F(WelcomeScreenTest, CarouselTurnsEveryThreeSecondsAndWrapsRound) {
    showWelcome();
    // Stops 0.01 short of the interval to show that no page turns early; the next 0.01 brings the
    // first tick. The loop therefore skips its own advance for i = 0 and moves one full interval
    // for each of the other four.
    queue().advance(CarouselViewController::kAutoAdvanceInterval - 0.01);
    EXPECT_EQ(shownPage(), "page1");

    const std::vector<std::pair<std::string, int>> ticks{
        {"page2", 1}, {"page3", 2}, {"page4", 3}, {"page1", 0}, {"page2", 1}};
    queue().advance(0.01);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        if (i > 0) queue().advance(CarouselViewController::kAutoAdvanceInterval);
        EXPECT_EQ(shownPage(), ticks[i].first);
        EXPECT_EQ(dot(), ticks[i].second);
    }
}

TEST_F(WelcomeScreenTest, TheCarouselHoldsStillWhileTheKeyboardFocusRestsOnIt) {
    showWelcome();
    ASSERT_TRUE(UIFocus::focus({carousel->view(), -1}));
    // Three turns would have gone from page1 to page4, so staying on page1 shows that none
    // happened.
    queue().advance(3 * CarouselViewController::kAutoAdvanceInterval);
    EXPECT_EQ(shownPage(), "page1") << "no page turns under the focus";

    // The focus moves on to Sign In: the pages turn by themselves again.
    ASSERT_TRUE(UIFocus::moveNext());
    // Once the focus has left, one interval turns one page: the three that passed under the focus
    // are not made up for.
    queue().advance(CarouselViewController::kAutoAdvanceInterval);
    EXPECT_EQ(shownPage(), "page2");
}

TEST_F(WelcomeScreenTest, ASwipeStopsAutoAdvanceEvenWhenAbandoned) {
    struct Case {
        const char* what;
        Direction direction;
        bool completes;
        std::string shown;
        int position;
    };
    // The cases start from page1, since showWelcome brings the screen up anew; the reverse swipe
    // needs this to reach page4.
    const Case cases[] = {
        {"a completed forward swipe", Direction::forward, true, "page2", 1},
        {"a backward swipe from the first page wraps to the last", Direction::reverse, true, "page4", 3},
        {"an abandoned swipe reports the page still shown", Direction::forward, false, "page1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showWelcome();
        welcome->pageControl()->setCurrentPage(2);  // so that an unreported position shows
        ASSERT_TRUE(UserInput::turnPage(carousel, c.direction, c.completes));
        queue().advance(UIViewController::kTransitionDuration);
        EXPECT_EQ(shownPage(), c.shown);
        EXPECT_EQ(dot(), c.position);
        EXPECT_FALSE(carousel->timer()->isValid());

        queue().advance(4 * CarouselViewController::kAutoAdvanceInterval);
        EXPECT_EQ(shownPage(), c.shown) << "no page turns by itself after a swipe";
    }
}

TEST_F(WelcomeScreenTest, UncoveringTheScreenRestartsAutoAdvanceFromThePageShown) {
    showWelcome();
    ASSERT_TRUE(UserInput::turnPage(carousel, Direction::forward));
    queue().advance(UIViewController::kTransitionDuration);
    ASSERT_EQ(shownPage(), "page2");

    // The swipe stopped the timer, so a page that turns after this shows that the new appearance
    // started another. It goes on from page2 to page3 rather than beginning again at page1.
    coverAndUncover();
    queue().advance(CarouselViewController::kAutoAdvanceInterval);
    EXPECT_EQ(shownPage(), "page3");
    EXPECT_EQ(dot(), 2);

    // Covered, the carousel stands still.
    stack->pushViewController(std::make_shared<UIViewController>(), true);
    // Three turns from page3 would end on page2, by way of page4 and page1, so a carousel still
    // running would be noticed.
    queue().advance(3 * CarouselViewController::kAutoAdvanceInterval);
    EXPECT_EQ(shownPage(), "page3");
}

TEST_F(WelcomeScreenTest, AnotherAppearanceNeverDoublesThePace) {
    showWelcome();
    auto first = carousel->timer();
    // An appearance the carousel hears twice in a row, as a nested container may send it.
    carousel->viewDidAppear(false);
    EXPECT_FALSE(first->isValid()) << "the earlier timer stops before a new one starts";
    // With two timers running, one interval would have turned two pages and ended on page3.
    queue().advance(CarouselViewController::kAutoAdvanceInterval);
    EXPECT_EQ(shownPage(), "page2");
    EXPECT_EQ(dot(), 1);
}

TEST_F(WelcomeScreenTest, AnExplicitSignOutIsResetOnceOnAppearance) {
    struct Case {
        const char* what;
        std::optional<json> stored;
        bool cleared;
        std::optional<json> storedAfter;
    };
    // Of these values, just the text "1" triggers the reset, which clears both of the delegate's
    // controllers and stores "0". The last case stores the boolean true and expects the same
    // boolean back, so the value is left as it is and not turned into text.
    const Case cases[] = {
        {"after a sign-out", json("1"), true, json("0")},
        {"a sign-out already handled", json("0"), false, json("0")},
        {"never signed out", std::nullopt, false, std::nullopt},
        {"a value that is not the text \"1\"", json(true), false, json(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both controllers are filled in for each case, so that a null afterwards comes from the
        // reset.
        delegate->setNavigationController(UINavigationController::make(std::make_shared<UIViewController>()));
        delegate->setViewController(std::make_shared<UIViewController>());
        if (c.stored)
            defaults->set("signout", *c.stored);
        else
            defaults->removeObject("signout");

        showWelcome();
        EXPECT_EQ(delegate->navigationController() == nullptr, c.cleared);
        EXPECT_EQ(delegate->viewController() == nullptr, c.cleared);
        EXPECT_EQ(defaults->object("signout"), c.storedAfter);

        // The next appearance finds nothing left to reset.
        delegate->setViewController(std::make_shared<UIViewController>());
        // After the first case the stored value is "0", so this second appearance must leave the
        // controller set just above in place.
        coverAndUncover();
        EXPECT_NE(delegate->viewController(), nullptr);
    }
}

TEST_F(WelcomeScreenTest, TheNavigationBarReturnsWhenTheScreenIsLeft) {
    showWelcome();
    // The tap pushes the plain controller registered for this scene in SetUp. The bar that the
    // welcome screen hides must be back on the pushed screen, while the toolbar stays hidden.
    UserInput::tap(welcome->registerButton());
    queue().advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(stack->topViewController()->sceneIdentifier(), ShellStoryboard::kCreateAccountScene)
        << "the register button leads into registration on the welcome stack";
    EXPECT_FALSE(stack->isNavigationBarHidden());
    EXPECT_TRUE(stack->isToolbarHidden());
    EXPECT_TRUE(newEvents().empty());
}

// Which kind of user pressed sign-in, by what the pool holds.
struct SignInCase {
    const char* name;
    // In the cases below a session comes with a last known user: neither means fresh, both mean
    // signed in, and the name alone means logged out.
    bool lastKnownUser;
    bool session;
    std::string event;
};

class WelcomeSignInTest : public WelcomeScreenTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(WelcomeSignInTest, EachTapLogsTheKindOfUserAndStartsTheAutomaticLogin) {
    if (GetParam().lastKnownUser) pool->store().setLastKnownUsername(pool->storeKey(), kUser);
    if (GetParam().session) {
        // The tokens are written straight to the pool's store under its own key, so no sign-in has
        // to run first. They expire in an hour, well after the 60 seconds a wait may take.
        pool->store().setSession(
            pool->storeKey(), kUser,
            {idToken(), "access-1", "refresh-1", std::chrono::system_clock::now() + std::chrono::hours(1)});
    }
    auto answers = std::make_shared<RecordingWelcomeDelegate>();
    WelcomeServiceImpl::sharedInstance()->registerDelegate(answers);
    auto interactive = std::make_shared<userpooltest::RecordingDelegate>();
    pool->setDelegate(interactive);
    showWelcome();
    // Drops the events logged while the screen was shown, so the first tap is compared with its
    // own event alone.
    newEvents();

    ASSERT_TRUE(UserInput::tap(welcome->loginButton()));
    EXPECT_EQ(newEvents(), (std::vector<std::string>{GetParam().event}));
    ASSERT_TRUE(UserInput::tap(welcome->loginButton()));
    EXPECT_EQ(newEvents(), (std::vector<std::string>{GetParam().event})) << "one event per tap";

    if (!GetParam().session) {
        // A user without a session, remembered or not, is handed to the interactive sign-in,
        // which never answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The taps return before the logins have got this far, so both starts are polled for. The
        // loop gives up after 60 seconds, and the check below then reports how many came.
        while (interactive->starts < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(interactive->starts, 2) << "each tap starts one automatic login";
    } else {
        // With a session the login gets the user's details from the GetUser answer scripted in
        // SetUp, so both taps end in SUCCESS.
        EXPECT_TRUE(answers->waitForAnswers(2)) << "each tap starts one automatic login";
        const auto expected = GetParam().session ? Status::SUCCESS : Status::ERROR;
        EXPECT_EQ(answers->statuses(), (std::vector<std::optional<Status>>{expected, expected}));
    }
    EXPECT_TRUE(welcome->loginButton()->isEnabled());
    EXPECT_EQ(welcome->presentedViewController(), nullptr) << "no progress alert";
}

INSTANTIATE_TEST_SUITE_P(Users, WelcomeSignInTest,
                         ::testing::Values(SignInCase{"fresh", false, false, "welcome_click_freshlogin"},
                                           SignInCase{"signedIn", true, true, "welcome_click_signedin"},
                                           SignInCase{"loggedOut", true, false, "welcome_click_loggedout"}),
                         [](const ::testing::TestParamInfo<SignInCase>& info) {
                             // This becomes the last part of the test's name, so it has to be
                             // unique and free of spaces.
                             return std::string(info.param.name);
                         });

}  // namespace
