#include "shell/ScreenControls.h"

#include <utility>

std::shared_ptr<uikit::UIButton> ScreenControls::addSystemButton(uikit::UIView& parent, uikit::CGRect frame,
                                                                 std::string title) {
    auto button = uikit::UIButton::make(uikit::UIButton::ButtonType::system);
    button->setFrame(frame);
    button->setTitle(std::move(title));
    parent.addSubview(button);
    return button;
}
