/*
 * Enters the home screen, its navigation stack, the in-app browser and the segue to the budget
 * intro into the app-wide storyboard registry, from which they are later made by name.
 */
#include "home/HomeStoryboard.h"

#include <memory>
#include <string>

#include "home/ExternalLinkViewController.h"
#include "home/UserHomeViewController.h"
#include "platform/uikit/UIStoryboard.h"

void HomeStoryboard::registerScenes() {
    using uikit::UIStoryboard;
    using uikit::UIViewController;
    const std::string board = kStoryboardName;

    // Made through make(), not sceneOf, because the home screen also needs initService to run once
    // it is owned.
    UIStoryboard::registerScene(
        board, kUserHomeScene,
        [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return UserHomeViewController::make(); },
        kUserHomeScene);
    UIStoryboard::registerScene(board, kUserHomeNavController,
                                UIStoryboard::navigationSceneOf(kUserHomeScene), kUserHomeNavController);
    UIStoryboard::registerScene(board, kExternalLinkScene,
                                UIStoryboard::sceneOf<ExternalLinkViewController>(), kExternalLinkScene);
    UIStoryboard::registerSegue(board, kUserHomeScene, kBudgetSegue, uikit::UIStoryboardSegueKind::show,
                                kBudgetIntroScene);
}
