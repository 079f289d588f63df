/*
 * Enters the registration screens and the segues between them in the storyboard registry. Each
 * scene is registered under a name with its controller type, and the segues refer to scenes by
 * those names. The personal-details form can lead to the date-of-birth step or straight to the
 * phone step, and the date-of-birth step leads on to the phone step.
 */
#include "signin/RegistrationStoryboard.h"

#include <memory>
#include <string>

#include "platform/uikit/UIStoryboard.h"
#include "signin/CreateAccountViewController.h"
#include "signin/TermsViewController.h"
#include "signin/VerifyDOBViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace {

using uikit::UIStoryboard;
using uikit::UIStoryboardSegueKind;
using uikit::UIViewController;

}  // namespace

void RegistrationStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kCreateAccountScene,
                                UIStoryboard::sceneOf<CreateAccountViewController>(), kCreateAccountScene);
    UIStoryboard::registerScene(board, kVerifyDOBScene, UIStoryboard::sceneOf<VerifyDOBViewController>(),
                                kVerifyDOBScene);
    UIStoryboard::registerScene(board, kVerifyPhoneScene, UIStoryboard::sceneOf<VerifyPhoneViewController>(),
                                kVerifyPhoneScene);
    UIStoryboard::registerScene(board, kTermsScene, UIStoryboard::sceneOf<TermsViewController>(),
                                kTermsScene);

    // The registration steps follow one another on the welcome stack; the terms come up over the
    // form and close by dismissal.
    UIStoryboard::registerSegue(board, kCreateAccountScene, kVerifyDOBSegue, UIStoryboardSegueKind::show,
                                kVerifyDOBScene);
    UIStoryboard::registerSegue(board, kCreateAccountScene, kVerifyPhoneSegue, UIStoryboardSegueKind::show,
                                kVerifyPhoneScene);
    UIStoryboard::registerSegue(board, kCreateAccountScene, kTermsSegue, UIStoryboardSegueKind::present,
                                kTermsScene);
    // This reuses the identifier of the form's direct segue to the phone step. The two differ in
    // their source scene, so either screen can perform kVerifyPhoneSegue and reach the same
    // destination.
    UIStoryboard::registerSegue(board, kVerifyDOBScene, kVerifyPhoneSegue, UIStoryboardSegueKind::show,
                                kVerifyPhoneScene);
}
