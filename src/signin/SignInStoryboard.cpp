/*
 * Registers the sign-in stack and the two code screens, with one segue into each code screen. The
 * navigation scene is built on the sign-in scene's name.
 */
#include "signin/SignInStoryboard.h"

#include <memory>
#include <string>

#include "platform/uikit/UIStoryboard.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/SignInViewController.h"

using uikit::UIStoryboard;

void SignInStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kSignInScene, UIStoryboard::sceneOf<SignInViewController>(),
                                kSignInScene);
    UIStoryboard::registerScene(board, kSignInNavController, UIStoryboard::navigationSceneOf(kSignInScene),
                                kSignInNavController);
    UIStoryboard::registerScene(board, kConfirmSignInScene,
                                UIStoryboard::sceneOf<ConfirmSignInViewController>(), kConfirmSignInScene);
    UIStoryboard::registerScene(board, kConfirmRegisterScene,
                                UIStoryboard::sceneOf<ConfirmRegisterViewController>(),
                                kConfirmRegisterScene);

    UIStoryboard::registerSegue(board, kSignInScene, kConfirmSignInSegue, uikit::UIStoryboardSegueKind::show,
                                kConfirmSignInScene);
    // RegistrationStoryboard registers the source scene. The two classes are tied only by equal
    // strings in kStoryboardName and kVerifyPhoneScene, so a change to either constant has to be
    // made in both.
    UIStoryboard::registerSegue(board, kVerifyPhoneScene, kConfirmRegisterSegue,
                                uikit::UIStoryboardSegueKind::show, kConfirmRegisterScene);
}
