/*
 * Switches a form row between its error and normal look, using the error label's text as the
 * record of whether a message is showing.
 */
#include "signin/FieldError.h"

void FieldError::show(const std::shared_ptr<uikit::UILabel>& caption,
                      const std::shared_ptr<uikit::UILabel>& errorLabel, const std::string& errorText,
                      Cause cause) {
    if (caption) caption->setTextColor(cause == Cause::input ? kErrorCaptionColor : kNormalCaptionColor);
    if (errorLabel) {
        errorLabel->setText(errorText);
        errorLabel->setHidden(false);
    }
}

void FieldError::hide(const std::shared_ptr<uikit::UILabel>& caption,
                      const std::shared_ptr<uikit::UILabel>& errorLabel) {
    if (!errorLabel) return;
    const auto text = errorLabel->text();
    // A second hide stops here, because the first one emptied the text.
    if (!text || text->empty()) return;
    if (caption) caption->setTextColor(kNormalCaptionColor);
    errorLabel->setText(std::string());
    errorLabel->setHidden(true);
}
