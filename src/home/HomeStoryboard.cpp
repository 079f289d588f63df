#include "home/HomeStoryboard.h"

#include <memory>
#include <string>

#include "home/ExternalLinkViewController.h"
#include "home/UserHomeViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"

void HomeStoryboard::registerScenes() {
    using uikit::UIStoryboard;
    using uikit::UIViewController;
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(
        board, kUserHomeScene, [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return UserHomeViewController::make(); },
        kUserHomeScene);
    UIStoryboard::registerScene(
        board, kUserHomeNavController,
        [](UIStoryboard& storyboard) -> std::shared_ptr<UIViewController> {
            return uikit::UINavigationController::make(storyboard.instantiateViewController(kUserHomeScene));
        },
        kUserHomeNavController);
    UIStoryboard::registerScene(
        board, kExternalLinkScene,
        [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<ExternalLinkViewController>(); },
        kExternalLinkScene);
    UIStoryboard::registerSegue(board, kUserHomeScene, kBudgetSegue, uikit::UIStoryboardSegueKind::show,
                                kBudgetIntroScene);
}
