#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITextFieldDelegate.h"

namespace uikit {

enum class UIKeyboardType {
    defaultType,
    asciiCapable,
    numbersAndPunctuation,
    URL,
    numberPad,
    phonePad,
    namePhonePad,
    emailAddress,
    decimalPad,
};
enum class UITextAutocorrectionType { defaultType, no, yes };

// A one-line text input.
//
// Editing: becoming first responder (a tap, or code) asks the delegate's
// textFieldShouldBeginEditing, then sends editingDidBegin and textFieldDidBeginEditing; giving it up
// asks textFieldShouldEndEditing (unless forced), then sends textFieldDidEndEditing and
// editingDidEnd. Each edit the user makes (UserInput) is first offered to the delegate's
// shouldChangeCharactersIn with its UTF-16 range; an accepted edit is applied with the typing
// attributes (else those of the text it joins), moves the caret after the inserted text and sends
// editingChanged. Text set by code sends nothing and puts the caret at the end.
class UITextField : public UIControl {
  public:
    explicit UITextField(CGRect frame = {}) : UIControl(frame) {}
    static std::shared_ptr<UITextField> make(CGRect frame = {}) {
        return std::make_shared<UITextField>(frame);
    }

    // Never absent: a field without text holds "".
    const std::string& text() const { return attributed_.string(); }
    void setText(std::optional<std::string> text);
    const NSAttributedString& attributedText() const { return attributed_; }
    void setAttributedText(NSAttributedString text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);

    const UIFont& font() const { return font_; }
    void setFont(UIFont font);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    // Attributes for the next typed text; cleared when editing ends.
    const std::optional<NSAttributes>& typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(std::optional<NSAttributes> attributes);
    // The caret (length 0) or the selected text, in UTF-16 code units.
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange range);

    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITextFieldDelegate>& delegate) { delegate_ = delegate; }

    // What takes the keyboard's place (a date picker) and what sits above it; held strongly.
    // Shown in place of the keyboard while the field has the focus, at the bottom of the screen.
    static constexpr double kInputViewHeight = 216;
    std::shared_ptr<UIView> inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> view);
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType type);
    UITextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(UITextAutocorrectionType type);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    const std::optional<std::string>& textContentType() const { return contentType_; }
    void setTextContentType(std::optional<std::string> type);

    bool isEditing() const { return isFirstResponder(); }
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    using UIResponder::resignFirstResponder;
    bool resignFirstResponder(bool force) override;

  private:
    friend class UserInput;
    // Sizes the input view and posts the keyboard notifications for it (or for the keyboard).
    void bringUpInput();
    // An edit by the user; answers whether it was applied as proposed.
    bool userEdit(NSRange range, const std::string& replacement);
    bool userReturn();
    NSAttributes baseAttributes() const;
    // Moves the caret or selection, announcing "selectedRange" when it moves.
    void moveSelection(NSRange range);

    NSAttributedString attributed_;
    std::optional<std::string> placeholder_;
    UIFont font_ = UIFont::systemFont(17);
    UIColor textColor_ = UIColor::black();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    std::optional<NSAttributes> typingAttributes_;
    NSRange selection_;
    std::weak_ptr<UITextFieldDelegate> delegate_;
    std::shared_ptr<UIView> inputView_;
    std::shared_ptr<UIView> inputAccessoryView_;
    UIKeyboardType keyboardType_ = UIKeyboardType::defaultType;
    UITextAutocorrectionType autocorrection_ = UITextAutocorrectionType::defaultType;
    bool secure_ = false;
    std::optional<std::string> contentType_;
};

}  // namespace uikit
