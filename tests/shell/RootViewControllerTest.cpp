/*
 * Shows the root view controller in a simulated window and checks how it swaps one navigation
 * stack for another, and what screens derived from it inherit. The first fixture registers
 * storyboard scenes whose stacks hold probes that log their lifecycle calls; tests ask for a
 * switch, move the queue forward through the fade, and read the log, current() and children() to
 * see how far the swap has come. The second fixture shows a form built on the same base class and
 * drives it with keyboard, tap and return input. take() also empties the log, so each comparison
 * covers only what happened since the last one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UserInput.h"
#include "shell/RootViewController.h"

namespace {

using namespace uikit;
using uikittest::Log;

constexpr const char* kMain = "Main";

// Event names without the environment prefix, from the `from`th event of the process on.
std::vector<std::string> eventNames(std::size_t from = 0) {
    std::vector<std::string> names;
    const auto events = appplatform::Analytics::shared()->events();
    for (std::size_t i = from; i < events.size(); ++i) {
        // The prefix is cut off by its length and not compared, so names are taken to start with
        // it; substr throws if a name is shorter.
        names.push_back(events[i].name.substr(Config::EnvironmentPrefix().size()));
    }
    return names;
}

// The root instance, recording the text-size hook it does nothing with by itself.
class RecordingRoot : public RootViewController {
  public:
    std::vector<std::string> sizes;
    void contentSizeDidChange(const std::string& size) override { sizes.push_back(size); }
};

// A form screen as the sign-in and registration screens are built on the base: a scroll view with
// a content view holding two fields, keyboard observation while shown, and no container set-up.
class FormScreen : public RootViewController {
  public:
    // The two fields do not overlap: this one covers y 100 to 140 and the other starts at 160.
    std::shared_ptr<UITextField> first = UITextField::make({20, 100, 300, 40});
    std::shared_ptr<UITextField> second = UITextField::make({20, 160, 300, 40});
    std::vector<std::string> sizes;

    void loadView() override {
        // The base implementation comes first because the lines below need view() for its bounds
        // and as the parent of the scroll view.
        RootViewController::loadView();
        auto scroll = UIScrollView::make(view()->bounds());
        auto content = UIView::make(scroll->bounds());
        content->addSubview(first);
        content->addSubview(second);
        scroll->addSubview(content);
        view()->addSubview(scroll);
        // Hands both views to the base class, which changes the insets of this scroll view when
        // the keyboard comes and goes.
        setScrollView(scroll);
        setContentView(content);
    }
    // Leaves out the base implementation on purpose: that is where the root sets itself up as a
    // container and starts listening for text-size changes, neither of which a form wants.
    void viewDidLoad() override {
        auto self = sharedAs<FormScreen>();
        first->setDelegate(self);
        second->setDelegate(self);
        addReturnTapRecognizer();
    }
    void viewWillAppear(bool animated) override {
        RootViewController::viewWillAppear(animated);
        // There is no matching call to stop in this class; the base class ends the observation
        // when the screen goes away.
        observeKeyboard();
    }
    void contentSizeDidChange(const std::string& size) override { sizes.push_back(size); }
};

class RootViewControllerTest : public uikittest::UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        // Must come before the root is shown and used, since showViewController looks for the
        // "notification" flag in the standard store.
        foundation::UserDefaults::setStandard(defaults);
        for (const auto& [stack, screen] :
             std::map<std::string, std::string>{{"SplashNavController", "Splash"},
                                                {"WelcomeNavController", "Welcome"},
                                                {"UserHomeNavController", "Home"},
                                                {"SurveyNavController", "Survey"}}) {
            // `screen = screen` copies the name into the lambda. The map is gone after the loop,
            // while the scene is built later, and C++17 does not allow a structured binding to be
            // captured directly. A new stack is made on each instantiation.
            UIStoryboard::registerScene(
                kMain, stack, [this, screen = screen](UIStoryboard&) -> std::shared_ptr<UIViewController> {
                    return UINavigationController::make(probe(screen));
                });
        }
        // A scene that is not a navigation controller.
        UIStoryboard::registerScene(
            kMain, "LooseScreen",
            [this](UIStoryboard&) -> std::shared_ptr<UIViewController> { return probe("Loose"); });
        UIStoryboard::registerScene(kMain, "Root", [](UIStoryboard&) -> std::shared_ptr<UIViewController> {
            return std::make_shared<RecordingRoot>();
        });
        // Taken before the root exists, so events() leaves out what earlier tests logged but
        // includes whatever the root logs from its creation on.
        eventsAtStart = appplatform::Analytics::shared()->events().size();
        // The static cast holds because the "Root" scene registered just above makes a
        // RecordingRoot.
        root = std::static_pointer_cast<RecordingRoot>(
            UIStoryboard::named(kMain)->instantiateViewController("Root"));
        show(root);
    }
    void TearDown() override {
        foundation::UserDefaults::setStandard(nullptr);
        UIKitTest::TearDown();
    }

    // The name of the probe at the root of the shown stack.
    std::string shownScreen() const {
        // Gives "?" when the current child is not a navigation stack. The cast to Probe relies on
        // the scenes registered in SetUp, which each put a probe at the bottom of their stack.
        auto stack = std::dynamic_pointer_cast<UINavigationController>(root->current());
        if (!stack) return "?";
        return std::static_pointer_cast<uikittest::Probe>(stack->viewControllers().front())->name();
    }

    std::vector<std::string> events() const { return eventNames(eventsAtStart); }

    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::inMemory();
    std::shared_ptr<RecordingRoot> root;
    std::size_t eventsAtStart = 0;
};

TEST_F(RootViewControllerTest, StartsWithTheSplashStackFillingTheContainer) {
    EXPECT_EQ(shownScreen(), "Splash");
    auto splash = root->current();
    // The splash has to be a full child, with parent, superview, frame and appearance state all
    // set, and not just a view placed on top.
    EXPECT_EQ(splash->parent(), root);
    EXPECT_EQ(splash->view()->superview(), root->view());
    EXPECT_EQ(splash->view()->frame(), root->view()->bounds());
    EXPECT_EQ(splash->appearanceState(), UIViewController::AppearanceState::appeared);
}

TEST_F(RootViewControllerTest, NotificationFlagIsConsumedOnceWhateverTheIdentifier) {
    struct Case {
        std::string identifier;
        bool secondResult;
        std::string secondEvent;  // logged by the call after the flag was consumed, if any
        std::string shownAfterwards;
    };
    // The empty identifier comes first because it must leave the splash showing; the second case
    // then really switches to Home. With the flag set, even the empty identifier is answered with
    // true, as it is not looked at until the flag is gone.
    const Case cases[] = {
        {"", false, "fetch_state_failed", "Splash"},
        {"UserHomeNavController", true, "", "Home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("identifier '" + c.identifier + "'");
        const auto before = root->current();
        const auto eventsBefore = appplatform::Analytics::shared()->events().size();
        defaults->set("notification", true);

        EXPECT_TRUE(root->showViewController(c.identifier));
        // The flag is removed from the store, not set to false.
        EXPECT_FALSE(defaults->object("notification").has_value());
        EXPECT_FALSE(root->isTransitioning());
        // Waits a full fade before looking, so a switch that had started anyway would have
        // finished and be noticed.
        queue().advance(RootViewController::kFadeDuration);
        EXPECT_EQ(root->current(), before);

        EXPECT_EQ(root->showViewController(c.identifier), c.secondResult) << "the flag is one-shot";
        queue().advance(RootViewController::kFadeDuration);
        EXPECT_EQ(shownScreen(), c.shownAfterwards);

        // The first call logs the notification event and starts no switch. The second adds an
        // event only if it fails, so a normal switch leaves the list at one entry.
        std::vector<std::string> expected{"opened_with_notif"};
        if (!c.secondEvent.empty()) expected.push_back(c.secondEvent);
        EXPECT_EQ(eventNames(eventsBefore), expected);
    }
}

TEST_F(RootViewControllerTest, AFalseOrMissingFlagDoesNotStopTheSwitch) {
    // A stored false must behave like no value: testing only whether the key exists would swallow
    // this switch.
    defaults->set("notification", false);
    EXPECT_TRUE(root->showViewController("UserHomeNavController"));
    EXPECT_TRUE(root->isTransitioning());
    EXPECT_TRUE(events().empty());
}

TEST_F(RootViewControllerTest, SwitchAnswersAtOnceAndCurrentChangesWhenTheFadeEnds) {
    // Starts from the light style so that the return to the default one, which happens as soon as
    // the switch is asked for, can be seen.
    UIApplication::shared()->setStatusBarStyle(UIStatusBarStyle::lightContent);
    auto splash = root->current();

    EXPECT_TRUE(root->showViewController("UserHomeNavController"));
    EXPECT_EQ(UIApplication::shared()->statusBarStyle(), UIStatusBarStyle::defaultStyle);
    EXPECT_EQ(root->current(), splash);
    // The incoming stack is loaded and both sides get their "will" calls before the fade runs; the
    // "did" calls wait for its end. The outgoing child remains current in between.
    EXPECT_EQ(take(), (Log{"Home.loadView", "Home.didLoad", "Splash.willDisappear", "Home.willAppear"}));

    queue().advance(RootViewController::kFadeDuration - 0.01);
    EXPECT_EQ(root->current(), splash) << "still the outgoing child while the fade runs";
    queue().advance(0.01);
    EXPECT_EQ(shownScreen(), "Home");
    EXPECT_EQ(take(), (Log{"Splash.didDisappear", "Home.didAppear"}));
    // The old stack must be let go on both sides, as a child controller and as a subview, or it
    // would pile up with each switch.
    EXPECT_EQ(root->children(), (std::vector<std::shared_ptr<UIViewController>>{root->current()}));
    EXPECT_EQ(splash->parent(), nullptr);
    EXPECT_EQ(splash->view()->superview(), nullptr);
    EXPECT_EQ(root->current()->view()->superview(), root->view());
    EXPECT_FALSE(root->isTransitioning());
}

TEST_F(RootViewControllerTest, SwitchesAskedDuringAFadeWaitAndOnlyTheLastOneRuns) {
    ASSERT_TRUE(root->showViewController("UserHomeNavController"));
    queue().advance(0.1);
    // Both calls return true although neither starts yet. There is room for one waiting switch, so
    // Welcome takes the place of Survey.
    EXPECT_TRUE(root->showViewController("SurveyNavController"));
    EXPECT_TRUE(root->showViewController("WelcomeNavController"));
    // Throws away the entries from the start of the first fade, so the log below begins with its
    // end.
    take();

    // Together with the 0.1 above this makes 0.3 seconds, enough to finish the first fade and
    // start the waiting one, but not to finish that as well.
    queue().advance(0.2);
    EXPECT_EQ(shownScreen(), "Home") << "the running fade ends as it was";
    EXPECT_TRUE(root->isTransitioning()) << "the waiting switch starts right after";
    queue().advance(RootViewController::kFadeDuration);
    EXPECT_EQ(shownScreen(), "Welcome");
    EXPECT_FALSE(root->isTransitioning());
    EXPECT_EQ(root->children().size(), 1u);

    const auto log = take();
    // rfind with position 0 can only match at the start, so this asks whether the entry begins
    // with "Survey.". The replaced switch must not even have loaded its view.
    for (const auto& entry : log) EXPECT_EQ(entry.rfind("Survey.", 0), std::string::npos) << entry;
    EXPECT_EQ(log,
              (Log{"Splash.didDisappear", "Home.didAppear", "Welcome.loadView", "Welcome.didLoad",
                   "Home.willDisappear", "Welcome.willAppear", "Home.didDisappear", "Welcome.didAppear"}))
        << "the first fade completes before the waiting one starts";
}

TEST_F(RootViewControllerTest, WelcomeAndLogoutEachShowAFreshWelcomeStack) {
    root->showWelcomeViewController();
    queue().advance(RootViewController::kFadeDuration);
    // Holding the first stack keeps it alive, so the later comparison of pointers cannot be fooled
    // by a reused address.
    auto first = root->current();
    root->showLogout();
    queue().advance(RootViewController::kFadeDuration);
    auto second = root->current();

    EXPECT_EQ(first->sceneIdentifier(), "WelcomeNavController");
    EXPECT_EQ(second->sceneIdentifier(), "WelcomeNavController");
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parent(), nullptr);
}

TEST_F(RootViewControllerTest, AnIdentifierWithoutANavigationSceneIsRefused) {
    auto splash = root->current();
    // Two different failures: the first name has no scene, while the second has one that is not a
    // navigation controller. Both are refused before a fade starts, and unlike the empty
    // identifier they log no event.
    for (const char* identifier : {"NoSuchNavController", "LooseScreen"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(root->showViewController(identifier));
        EXPECT_FALSE(root->isTransitioning());
        EXPECT_EQ(root->current(), splash);
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(RootViewControllerTest, TextSizeChangesReachOnlyTheRootsHook) {
    auto form = std::make_shared<FormScreen>();
    // Loading the view runs viewDidLoad, the point at which the form would have started listening
    // if it shared the root's set-up.
    form->loadViewIfNeeded();

    UIApplication::shared()->setPreferredContentSizeCategory("UICTContentSizeCategoryXL");
    // Setting the category has already announced the change once with its details. This second
    // notification carries none, so the hook must not run again.
    foundation::NotificationCenter::defaultCenter()->post(UIContentSizeCategoryDidChangeNotification);

    EXPECT_EQ(root->sizes, (std::vector<std::string>{"UICTContentSizeCategoryXL"}))
        << "a notification without user information changes nothing";
    EXPECT_TRUE(form->sizes.empty()) << "derived screens do not run the root set-up";
}

class BaseScreenTest : public uikittest::UIKitTest {
  protected:
    void SetUp() override {
        UIKitTest::SetUp();
        // The form is shown by itself, without a container around it, so only behaviour from the
        // base class and FormScreen is involved.
        show(form);
    }
    UIEdgeInsets contentInset() const { return form->scrollView()->contentInset(); }
    UIEdgeInsets indicatorInset() const { return form->scrollView()->scrollIndicatorInsets(); }

    std::shared_ptr<FormScreen> form = std::make_shared<FormScreen>();
};

TEST_F(BaseScreenTest, InsetsFollowTheKeyboardsBeginFrameWhileShown) {
    UserInput::showKeyboard(260);
    // The third number is the bottom inset; the other edges stay at zero.
    EXPECT_EQ(contentInset(), (UIEdgeInsets{0, 0, 260, 0}));
    EXPECT_EQ(indicatorInset(), (UIEdgeInsets{0, 0, 260, 0}));

    // Growing to 300 points starts from the 260-point frame, and that is the height taken.
    UserInput::showKeyboard(300);
    EXPECT_EQ(contentInset(), (UIEdgeInsets{0, 0, 260, 0}));

    UserInput::hideKeyboard();
    EXPECT_EQ(contentInset(), UIEdgeInsets{});
    EXPECT_EQ(indicatorInset(), UIEdgeInsets{});

    // Replacing the window's root makes the form disappear, which must end its observation. The
    // keyboard shown afterwards would otherwise still change its insets.
    window->setRootViewController(probe("Elsewhere"));
    queue().runUntilIdle();
    UserInput::showKeyboard(260);
    EXPECT_EQ(contentInset(), UIEdgeInsets{}) << "observation ends when the screen goes away";
    EXPECT_EQ(foundation::NotificationCenter::defaultCenter()->observationCount(form->weak_from_this()), 0u);
}

TEST_F(BaseScreenTest, AppearingAgainDoesNotDoubleTheKeyboardObservers) {
    form->viewWillAppear(false);
    // SetUp has already made the form appear once, so registering again without dropping the old
    // observers would give four here instead of two.
    EXPECT_EQ(foundation::NotificationCenter::defaultCenter()->observationCount(form->weak_from_this()), 2u);
}

TEST_F(BaseScreenTest, TheActiveFieldIsWhatReturnAndTapsDismiss) {
    // An offset other than zero shows that lastOffset is really recorded when editing begins, and
    // is not just its starting value.
    form->scrollView()->setContentOffset({0, 40});
    ASSERT_TRUE(UserInput::tap(form->first));
    EXPECT_EQ(form->activeField(), form->first);
    EXPECT_EQ(form->lastOffset(), (CGPoint{0, 40}));

    // Return pressed on the other field still ends the edit of the active one.
    EXPECT_TRUE(form->textFieldShouldReturn(*form->second));
    EXPECT_FALSE(form->first->isFirstResponder());
    EXPECT_EQ(form->activeField(), nullptr);

    ASSERT_TRUE(UserInput::tap(form->second));
    // A tap on the content beside the fields ends the edit just as return does, and clears the
    // active field too.
    EXPECT_TRUE(UserInput::tap(form->contentView()));
    EXPECT_FALSE(form->second->isFirstResponder());
    EXPECT_EQ(form->activeField(), nullptr);

    // With nothing being edited, neither does anything, and a focus held elsewhere is left alone.
    auto elsewhere = UITextField::make();
    // This field does not have the form as its delegate, so the form never takes it as active.
    // Ending all editing in the view, and not just that of the active field, would wrongly take
    // its focus.
    form->view()->addSubview(elsewhere);
    ASSERT_TRUE(elsewhere->becomeFirstResponder());
    EXPECT_TRUE(form->textFieldShouldReturn(*form->first));
    UserInput::tap(form->contentView());
    EXPECT_TRUE(elsewhere->isFirstResponder());
}

TEST_F(BaseScreenTest, ProgressAlertHasOnlyTheMessageAndARunningGreySpinner) {
    form->newAlert("Signing In...");
    auto alert = std::dynamic_pointer_cast<UIAlertController>(form->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), std::nullopt);
    EXPECT_EQ(alert->message(), "Signing In...");
    EXPECT_EQ(alert->preferredStyle(), UIAlertController::Style::alert);
    EXPECT_TRUE(alert->actions().empty());

    // Has to stop here if the count is wrong, because front() needs at least one subview.
    ASSERT_EQ(alert->view()->subviews().size(), 1u);
    auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(alert->view()->subviews().front());
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->frame(), (CGRect{10, 5, 50, 50}));
    EXPECT_EQ(spinner->style(), UIActivityIndicatorView::Style::gray);
    // With this set, the spinner's visibility follows its animation, so it must be started to be
    // seen at all.
    EXPECT_TRUE(spinner->hidesWhenStopped());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());

    // Stays empty until the completion runs, so the check below proves that the dismissal was
    // reported and not only that the alert is gone.
    std::optional<bool> dismissed;
    form->dismiss(true, [&] { dismissed = true; });
    queue().advance(0.3);
    EXPECT_EQ(dismissed, true);
    EXPECT_EQ(form->presentedViewController(), nullptr);
}

}  // namespace
