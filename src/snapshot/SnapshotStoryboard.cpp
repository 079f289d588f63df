#include "snapshot/SnapshotStoryboard.h"

#include <memory>
#include <string>

#include "platform/uikit/UIStoryboard.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"

namespace {

using uikit::UIStoryboard;
using uikit::UIViewController;

template <class T>
UIStoryboard::SceneFactory scene() {
    return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
}

}  // namespace

void SnapshotStoryboard::registerScenes() {
    const std::string board = kStoryboardName;
    UIStoryboard::registerScene(board, kBudgetIntroScene, scene<BudgetIntroViewController>(),
                                kBudgetIntroScene);
    UIStoryboard::registerScene(board, kBudgetCheckupScene, scene<BudgetCheckupViewController>(),
                                kBudgetCheckupScene);
    UIStoryboard::registerSegue(board, kBudgetIntroScene, kBudgetCheckupSegue,
                                uikit::UIStoryboardSegueKind::show, kBudgetCheckupScene);
}
