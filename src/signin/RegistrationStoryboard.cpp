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

template <class T>
UIStoryboard::SceneFactory scene() {
    return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
}

}  // namespace

void RegistrationStoryboard::registerScenes() {
    const std::string board = kStoryboardName;

    UIStoryboard::registerScene(board, kCreateAccountScene, scene<CreateAccountViewController>(),
                                kCreateAccountScene);
    UIStoryboard::registerScene(board, kVerifyDOBScene, scene<VerifyDOBViewController>(), kVerifyDOBScene);
    UIStoryboard::registerScene(board, kVerifyPhoneScene, scene<VerifyPhoneViewController>(),
                                kVerifyPhoneScene);
    UIStoryboard::registerScene(board, kTermsScene, scene<TermsViewController>(), kTermsScene);

    // The registration steps follow one another on the welcome stack; the terms come up over the
    // form and close by dismissal.
    UIStoryboard::registerSegue(board, kCreateAccountScene, kVerifyDOBSegue, UIStoryboardSegueKind::show,
                                kVerifyDOBScene);
    UIStoryboard::registerSegue(board, kCreateAccountScene, kVerifyPhoneSegue, UIStoryboardSegueKind::show,
                                kVerifyPhoneScene);
    UIStoryboard::registerSegue(board, kCreateAccountScene, kTermsSegue, UIStoryboardSegueKind::present,
                                kTermsScene);
    UIStoryboard::registerSegue(board, kVerifyDOBScene, kVerifyPhoneSegue, UIStoryboardSegueKind::show,
                                kVerifyPhoneScene);
}
