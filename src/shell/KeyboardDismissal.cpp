#include "shell/KeyboardDismissal.h"

#include <memory>

#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"

void hideKeyboardWhenTappedAround(uikit::UIViewController& controller) {
    // The recogniser belongs to the view; it must not keep the screen alive through its target.
    std::weak_ptr<uikit::UIViewController> weakController = controller.sharedAs<uikit::UIViewController>();
    auto tap =
        uikit::UITapGestureRecognizer::make(weakController, [weakController](uikit::UIGestureRecognizer&) {
            if (auto screen = weakController.lock()) dismissKeyboard(*screen);
        });
    tap->setCancelsTouchesInView(false);
    controller.view()->addGestureRecognizer(tap);
}

void dismissKeyboard(uikit::UIViewController& controller) {
    controller.view()->endEditing(true);
}
