#include "signin/SignInStoryboard.h"

#include <memory>
#include <string>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/SignInViewController.h"

namespace {

using uikit::UIStoryboard;
using uikit::UIViewController;

template <class T>
UIStoryboard::SceneFactory scene() {
    return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
}

}  // namespace

void SignInStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kSignInScene, scene<SignInViewController>(), kSignInScene);
    UIStoryboard::registerScene(
        board, kSignInNavController,
        [](UIStoryboard& storyboard) -> std::shared_ptr<UIViewController> {
            return uikit::UINavigationController::make(storyboard.instantiateViewController(kSignInScene));
        },
        kSignInNavController);
    UIStoryboard::registerScene(board, kConfirmSignInScene, scene<ConfirmSignInViewController>(),
                                kConfirmSignInScene);
    UIStoryboard::registerScene(board, kConfirmRegisterScene, scene<ConfirmRegisterViewController>(),
                                kConfirmRegisterScene);

    UIStoryboard::registerSegue(board, kSignInScene, kConfirmSignInSegue, uikit::UIStoryboardSegueKind::show,
                                kConfirmSignInScene);
    UIStoryboard::registerSegue(board, kVerifyPhoneScene, kConfirmRegisterSegue,
                                uikit::UIStoryboardSegueKind::show, kConfirmRegisterScene);
}
