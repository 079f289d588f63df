#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"

// The inline error of a form field: the field's caption label turns red and a message shows in
// the field's error label. Every form screen shows its input errors this way.
class FieldError {
  public:
    static constexpr uikit::UIColor kErrorCaptionColor{0.965, 0.372, 0.372, 1.0};
    static constexpr uikit::UIColor kNormalCaptionColor{0.2, 0.2, 0.2, 1.0};
    // The message itself is a sentence to read, not a marker: the caption's light red gives it
    // about 3:1 against the white form, too faint for small text, so it takes a deeper red of the
    // same hue that reads at better than 4.5:1.
    static constexpr uikit::UIColor kErrorMessageColor{0.78, 0.14, 0.14, 1.0};

    // What a message is about. The caption's red tells the person that what they entered is
    // wrong; a message about something else (the service could not be reached) must not say so.
    enum class Cause { input, outage };

    // Puts `errorText` in the error label and shows it; the caption turns red for an input error
    // and takes its normal colour for an outage. A second call replaces the text. A missing label
    // is skipped.
    static void show(const std::shared_ptr<uikit::UILabel>& caption,
                     const std::shared_ptr<uikit::UILabel>& errorLabel, const std::string& errorText,
                     Cause cause = Cause::input);

    // Puts both labels back, but only when the error label holds text: an empty or absent text
    // leaves even the caption's colour alone.
    static void hide(const std::shared_ptr<uikit::UILabel>& caption,
                     const std::shared_ptr<uikit::UILabel>& errorLabel);
};
