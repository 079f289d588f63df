/*
 * Gives tests ready-made steps to reach the budget screens and to read what they show. SetUp
 * registers the scenes and shows the window; openIntro scripts the backend and pushes the intro
 * screen, and openEditor goes on from there by tapping start. These helpers use settle to wait
 * until the wanted screen rests on top, looking it up again by type at each check. The scene
 * registry and the budget service are reached through static calls, not owned by the fixture.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Toast.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"
#include "snapshot/BudgetServiceImpl.h"
#include "snapshot/SnapshotFixture.h"
#include "snapshot/SnapshotStoryboard.h"

namespace snapshottest {

// The Financial Snapshot's scenes in a shown window, pushed by "BudgetSegue" over a stand-in for
// the home screen at the root of a navigation stack.
class BudgetScreensTest : public SnapshotTest {
  protected:
    static constexpr const char* kHomeScene = "HomeStandIn";

    void SetUp() override {
        SnapshotTest::SetUp();
        SnapshotStoryboard::registerScenes();
        // The scene and its segue have to be registered before the instantiation below, which
        // finds the scene by name.
        uikit::UIStoryboard::registerScene(
            "Main", kHomeScene,
            [](uikit::UIStoryboard&) { return std::make_shared<uikit::UIViewController>(); }, kHomeScene);
        uikit::UIStoryboard::registerSegue("Main", kHomeScene, "BudgetSegue",
                                           uikit::UIStoryboardSegueKind::show,
                                           SnapshotStoryboard::kBudgetIntroScene);
        home = uikit::UIStoryboard::named("Main")->instantiateViewController(kHomeScene);
        navigation = uikit::UINavigationController::make(home);
        window = uikit::UIWindow::make();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Lets the work queued by showing the window finish, so a test starts from a home screen
        // at rest.
        queue().runUntilIdle();
    }
    void TearDown() override {
        // The registry is static and would otherwise carry these scenes into the next test.
        uikit::UIStoryboard::resetRegistry();
        SnapshotTest::TearDown();
    }

    static std::shared_ptr<BudgetServiceImpl> service() { return BudgetServiceImpl::sharedInstance(); }

    template <class T>
    std::shared_ptr<T> top() const {
        // Gives null while a screen of another type is on top, which lets the waiting helpers
        // simply ask again.
        return std::dynamic_pointer_cast<T>(navigation->topViewController());
    }
    // Whether `screen` is on top, fully shown, with nothing presented over it.
    static bool resting(const std::shared_ptr<uikit::UIViewController>& screen) {
        return screen && screen->appearanceState() == uikit::UIViewController::AppearanceState::appeared &&
               !screen->presentedViewController();
    }

    // Pushes the intro screen with the backend answering `answer` (when it is asked) and waits until
    // the screen shows its texts.
    std::shared_ptr<BudgetIntroViewController> openIntro(std::optional<ScriptedResponse> answer) {
        // Without an answer nothing is scripted, which suits a questionnaire the service already
        // holds.
        if (answer) server.respond("GET", kBudgetPath, *answer);
        home->performSegue("BudgetSegue", nullptr);
        std::shared_ptr<BudgetIntroViewController> intro;
        const bool shown = settle([&] {
            intro = top<BudgetIntroViewController>();
            // During a load the title is hidden and an alert is presented, so both conditions keep
            // the wait going until the load has ended.
            return resting(intro) && !intro->introTitle()->isHidden();
        });
        // A timeout is recorded without stopping the test, and the result may then be null or an
        // unsettled screen, so callers check it before use.
        EXPECT_TRUE(shown) << "the intro screen did not settle";
        return intro;
    }

    // The intro screen with `questions` loaded, then the editor opened from it.
    std::shared_ptr<BudgetCheckupViewController> openEditor(int questions) {
        auto intro = openIntro(ScriptedResponse::json(200, questionnaire(questions).dump()));
        if (!intro) return nullptr;
        uikit::UserInput::tap(intro->startButton());
        return editorShown();
    }
    std::shared_ptr<BudgetCheckupViewController> editorShown() {
        std::shared_ptr<BudgetCheckupViewController> editor;
        // Also waits for an editor that opens without a second tap, as after a successful retry.
        EXPECT_TRUE(settle([&] {
            editor = top<BudgetCheckupViewController>();
            return resting(editor);
        })) << "the editor did not settle";
        return editor;
    }

    // Looks through the direct subviews of the screen's view and returns the first toast, or null
    // if there is none.
    static std::shared_ptr<uikit::Toast> toastOn(const std::shared_ptr<uikit::UIViewController>& screen) {
        for (const auto& view : screen->view()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<uikit::Toast>(view)) return toast;
        }
        return nullptr;
    }
    // An empty string stands both for no alert and for an alert without a message.
    static std::string alertMessage(const std::shared_ptr<uikit::UIViewController>& screen) {
        auto alert = std::dynamic_pointer_cast<uikit::UIAlertController>(screen->presentedViewController());
        return alert ? alert->message().value_or("") : "";
    }

    // Kept so that tests can push from it and recognise the same instance on return.
    std::shared_ptr<uikit::UIViewController> home;
    std::shared_ptr<uikit::UINavigationController> navigation;
    std::shared_ptr<uikit::UIWindow> window;
};

}  // namespace snapshottest
