/*
 * Enters the intro and editor scenes, and the show segue leading from the first to the second,
 * into the storyboard registry.
 */
#include "snapshot/SnapshotStoryboard.h"

#include <memory>
#include <string>

#include "platform/uikit/UIStoryboard.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"

using uikit::UIStoryboard;

void SnapshotStoryboard::registerScenes() {
    const std::string board = kStoryboardName;
    UIStoryboard::registerScene(board, kBudgetIntroScene, UIStoryboard::sceneOf<BudgetIntroViewController>(),
                                kBudgetIntroScene);
    UIStoryboard::registerScene(board, kBudgetCheckupScene,
                                UIStoryboard::sceneOf<BudgetCheckupViewController>(), kBudgetCheckupScene);
    // The intro controller declares this segue's name separately, so both strings must stay equal.
    UIStoryboard::registerSegue(board, kBudgetIntroScene, kBudgetCheckupSegue,
                                uikit::UIStoryboardSegueKind::show, kBudgetCheckupScene);
}
