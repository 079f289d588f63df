/*
 * Presses a button on behalf of the Escape key after checking it and its superviews, and builds
 * plain system buttons for the header's templates to wire to a screen.
 */
#include "shell/ScreenControls.h"

#include <utility>

bool ScreenControls::pressForEscape(const std::shared_ptr<uikit::UIButton>& button) {
    if (!button || !button->window() || !button->isEnabled()) return false;
    // The walk starts at the button itself, so a single hidden, nearly transparent or
    // non-interactive ancestor is enough to refuse the press.
    for (std::shared_ptr<uikit::UIView> view = button; view; view = view->superview()) {
        if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) return false;
    }
    button->sendActions(uikit::UIControl::touchUpInside | uikit::UIControl::primaryActionTriggered);
    return true;
}

std::shared_ptr<uikit::UIButton> ScreenControls::addSystemButton(uikit::UIView& parent, uikit::CGRect frame,
                                                                 std::string title) {
    auto button = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    button->setFrame(frame);
    button->setTitle(std::move(title));
    parent.addSubview(button);
    return button;
}
