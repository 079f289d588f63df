#include "shell/ShellStoryboard.h"

#include <array>
#include <memory>
#include <string>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "shell/CarouselPageViewController.h"
#include "shell/CarouselViewController.h"
#include "shell/RootViewController.h"
#include "shell/SplashViewController.h"
#include "shell/WelcomeViewController.h"

namespace {

using uikit::UIStoryboard;
using uikit::UIViewController;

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

// A navigation-controller scene whose root comes from scene `root`.
UIStoryboard::SceneFactory navigationScene(std::string root) {
    return [root = std::move(root)](UIStoryboard& board) -> std::shared_ptr<UIViewController> {
        return uikit::UINavigationController::make(board.instantiateViewController(root));
    };
}

template <class T>
UIStoryboard::SceneFactory scene() {
    return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
}

}  // namespace

void ShellStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kRootScene, scene<RootViewController>(), kRootScene);
    UIStoryboard::setInitialScene(board, kRootScene);

    UIStoryboard::registerScene(board, kSplashScene, scene<SplashViewController>(), kSplashScene);
    UIStoryboard::registerScene(board, kSplashNavController, navigationScene(kSplashScene),
                                kSplashNavController);

    UIStoryboard::registerScene(board, kWelcomeScene, scene<WelcomeViewController>(), kWelcomeScene);
    UIStoryboard::registerScene(board, kWelcomeNavController, navigationScene(kWelcomeScene),
                                kWelcomeNavController);

    UIStoryboard::registerScene(board, kCarouselScene, scene<CarouselViewController>(), kCarouselScene);
    for (const auto& page : kPages) {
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
                                    auto* welcome = dynamic_cast<WelcomeViewController*>(&source);
                                    return welcome ? welcome->containerView() : nullptr;
                                });
    UIStoryboard::registerSegue(board, kWelcomeScene, WelcomeViewController::kRegisterSegue,
                                uikit::UIStoryboardSegueKind::show, kCreateAccountScene);
}
