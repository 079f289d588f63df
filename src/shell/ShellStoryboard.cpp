/*
 * Fills the storyboard registry with the shell's scenes and the two segues that leave the welcome
 * scene. Plain scenes are built from their controller type, the splash and welcome stacks refer to
 * their inner scene by name, and the carousel pages come from a table of texts. Scenes and segues
 * find one another by string, so an identifier has to match wherever it is used.
 */
#include "shell/ShellStoryboard.h"

#include <array>
#include <memory>
#include <string>

#include "platform/uikit/UIStoryboard.h"
#include "shell/CarouselPageViewController.h"
#include "shell/CarouselViewController.h"
#include "shell/RootViewController.h"
#include "shell/SplashViewController.h"
#include "shell/WelcomeViewController.h"

namespace {

using uikit::UIStoryboard;
using uikit::UIViewController;

// One carousel page: its scene identifier and the text its controller is built with. Both point at
// string literals, which lets the table be constexpr.
struct Page {
    const char* scene;
    const char* text;
};

constexpr std::array<Page, 4> kPages{{
    {"page1", "Talk to a Financial Assistant whenever money questions come up."},
    {"page2", "Get a clear picture of your budget with your Financial Snapshot."},
    {"page3", "Make a plan for saving, spending and paying down debt."},
    {"page4", "Invite colleagues and help them take charge of their finances too."},
}};

}  // namespace

void ShellStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kRootScene, UIStoryboard::sceneOf<RootViewController>(), kRootScene);
    UIStoryboard::setInitialScene(board, kRootScene);

    UIStoryboard::registerScene(board, kSplashScene, UIStoryboard::sceneOf<SplashViewController>(),
                                kSplashScene);
    UIStoryboard::registerScene(board, kSplashNavController, UIStoryboard::navigationSceneOf(kSplashScene),
                                kSplashNavController);

    UIStoryboard::registerScene(board, kWelcomeScene, UIStoryboard::sceneOf<WelcomeViewController>(),
                                kWelcomeScene);
    UIStoryboard::registerScene(board, kWelcomeNavController, UIStoryboard::navigationSceneOf(kWelcomeScene),
                                kWelcomeNavController);

    UIStoryboard::registerScene(board, kCarouselScene, UIStoryboard::sceneOf<CarouselViewController>(),
                                kCarouselScene);
    for (const auto& page : kPages) {
        // The factory captures its own std::string copy of the text, so it does not depend on the
        // loop variable once registration is over. Each call makes a new page controller.
        UIStoryboard::registerScene(
            board, page.scene,
            [text = std::string(page.text)](UIStoryboard&) -> std::shared_ptr<UIViewController> {
                return std::make_shared<CarouselPageViewController>(text);
            },
            page.scene);
    }

    UIStoryboard::registerSegue(board, kWelcomeScene, kCarouselEmbedSegue,
                                uikit::UIStoryboardSegueKind::embed, kCarouselScene,
                                [](UIViewController& source) -> std::shared_ptr<uikit::UIView> {
                                    // The container is looked up when the closure runs, from the
                                    // source it is given. A source of another type yields null
                                    // instead of an invalid cast.
                                    auto* welcome = dynamic_cast<WelcomeViewController*>(&source);
                                    return welcome ? welcome->containerView() : nullptr;
                                });
    UIStoryboard::registerSegue(board, kWelcomeScene, WelcomeViewController::kRegisterSegue,
                                uikit::UIStoryboardSegueKind::show, kCreateAccountScene);
}
