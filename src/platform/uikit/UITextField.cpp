/*
 * Implements the text, focus and editing behaviour of a one-line field. Text set by code and edits
 * by the user both end up in one attributed string, with the selection kept as UTF-16 offsets into
 * it. Focus passes through becomeFirstResponder and resignFirstResponder, which consult the
 * delegate, raise or lower the keyboard and send the control actions; userEdit and userReturn
 * handle what is typed in between.
 */
#include "platform/uikit/UITextField.h"

#include <algorithm>
#include <stdexcept>

#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UserInput.h"

namespace uikit {

NSAttributes UITextField::baseAttributes() const {
    return {{NSFontAttributeName, font_}, {NSForegroundColorAttributeName, textColor_}};
}

// Absent text becomes "", and the new text takes the current font and colour.
void UITextField::setText(std::optional<std::string> text) {
    setAttributedText(NSAttributedString(text.value_or(""), baseAttributes()));
}

void UITextField::setAttributedText(NSAttributedString text) {
    // Compared before the move below replaces the old text. The caret goes to the end even when
    // the text is equal.
    const bool changed = !(attributed_ == text);
    attributed_ = std::move(text);
    if (changed) didChange("text");
    moveSelection({attributed_.length(), 0});
}

void UITextField::setPlaceholder(std::optional<std::string> placeholder) {
    if (placeholder_ == placeholder) return;
    placeholder_ = std::move(placeholder);
    didChange("placeholder");
}

void UITextField::setFont(UIFont font) {
    if (font_ == font) return;
    font_ = std::move(font);
    didChange("font");
}

void UITextField::setTextColor(UIColor color) {
    if (textColor_ == color) return;
    textColor_ = color;
    didChange("textColor");
}

void UITextField::setTextAlignment(NSTextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    didChange("textAlignment");
}

// Stored without an announcement; nothing here drops them after an edit, so they apply to each one
// until replaced or editing ends. Passing none makes typed text inherit its attributes again.
void UITextField::setTypingAttributes(std::optional<NSAttributes> attributes) {
    typingAttributes_ = std::move(attributes);
}

void UITextField::setSelectedRange(NSRange range) {
    const std::size_t length = attributed_.length();
    // The location is limited first so that the unsigned subtraction below cannot wrap. With
    // length 5, {3, 10} becomes {3, 2} and {9, 4} becomes {5, 0}.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    moveSelection(range);
}

void UITextField::moveSelection(NSRange range) {
    if (selection_ == range) return;
    selection_ = range;
    didChange("selectedRange");
}

void UITextField::setInputView(std::shared_ptr<UIView> view) {
    if (inputView_ == view) return;
    inputView_ = std::move(view);
    didChange("inputView");
    // A field given its input view while it has the focus (from its editing-began action, as the
    // date fields do) shows it in place of what came up with the focus.
    if (isFirstResponder()) bringUpInput();
}

void UITextField::bringUpInput() {
    // An input view without a size of its own gets the screen's width and the platform's standard
    // height.
    if (inputView_) {
        const CGRect screen = UIScreen::kBounds;
        const double height = inputView_->frame().height() > 0 ? inputView_->frame().height() : kInputViewHeight;
        // Rests the view on the bottom edge at full screen width. A view of height 0 gets 216
        // here, and that height is then kept the next time it comes up.
        inputView_->setFrame({0, screen.height() - height, screen.width(), height});
    }
    UserInput::showKeyboard(inputView_ ? inputView_->frame().height() : UserInput::kKeyboardHeight);
}

void UITextField::setInputAccessoryView(std::shared_ptr<UIView> view) {
    if (inputAccessoryView_ == view) return;
    inputAccessoryView_ = std::move(view);
    didChange("inputAccessoryView");
}

void UITextField::setKeyboardType(UIKeyboardType type) {
    if (keyboardType_ == type) return;
    keyboardType_ = type;
    didChange("keyboardType");
}

void UITextField::setAutocorrectionType(UITextAutocorrectionType type) {
    if (autocorrection_ == type) return;
    autocorrection_ = type;
    didChange("autocorrectionType");
}

void UITextField::setSecureTextEntry(bool secure) {
    if (secure_ == secure) return;
    secure_ = secure;
    didChange("secureTextEntry");
}

void UITextField::setTextContentType(std::optional<std::string> type) {
    if (contentType_ == type) return;
    contentType_ = std::move(type);
    didChange("textContentType");
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Holds a reference so the field outlives delegate calls and actions that may release its
    // other owners.
    auto self = sharedAs<UITextField>();
    // Asked before the focus is taken, so a refusal leaves the selection and keyboard as they
    // were.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!takeFirstResponder()) return false;
    moveSelection({attributed_.length(), 0});
    didChange("editing");
    // The keyboard (or the field's own input view in its place) comes up with the focus.
    bringUpInput();
    sendActions(editingDidBegin);
    // The delegate is looked up again because the actions just sent may have replaced or released
    // it.
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    return true;
}

bool UITextField::resignFirstResponder(bool force) {
    if (!isFirstResponder()) return true;
    auto self = sharedAs<UITextField>();
    // Force skips only this question; the notifications below are still sent.
    if (!force) {
        if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    }
    giveUpFirstResponder();
    // Cleared before the delegate and actions run, so they no longer see the typing attributes of
    // the session that ended.
    typingAttributes_.reset();
    didChange("editing");
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActions(editingDidEnd);
    // Focus passing to another field keeps the keyboard up; ending editing takes it down.
    if (!isHandingOver() && !currentFirstResponder()) UserInput::hideKeyboard();
    return true;
}

bool UITextField::userEdit(NSRange range, const std::string& replacement) {
    auto self = sharedAs<UITextField>();
    if (auto d = delegate(); d && !d->shouldChangeCharactersIn(*this, range, replacement)) return false;
    // The delegate may have changed the text and still accepted; keep the edit inside the text.
    const std::size_t length = attributed_.length();
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    NSAttributes attributes;
    // Explicit typing attributes win. Otherwise an empty field uses the base ones, a replacement
    // takes those of the first character replaced, and an insertion those of the character before
    // it, or of the first character at the start. In "abc", a caret at 3 reads index 2 and a caret
    // at 0 reads index 0.
    if (typingAttributes_) {
        attributes = *typingAttributes_;
    } else if (length == 0) {
        attributes = baseAttributes();
    } else if (range.length > 0) {
        attributes = attributed_.attributes(range.location);
    } else {
        attributes = attributed_.attributes(range.location > 0 ? range.location - 1 : 0);
    }
    try {
        attributed_.replaceCharacters(range, NSAttributedString(replacement, std::move(attributes)));
    } catch (const std::out_of_range&) {
        return false;  // the range would cut a character in half
    }
    // Set directly, so "selectedRange" is announced even when the caret stays put. The offset
    // counts UTF-16 units: an emoji outside the basic plane inserted at 1 leaves the caret at 3.
    selection_ = {range.location + TextUnits::utf16Length(replacement), 0};
    didChange("text");
    didChange("selectedRange");
    sendActions(editingChanged);
    return true;
}

bool UITextField::userReturn() {
    auto self = sharedAs<UITextField>();
    auto d = delegate();
    // Without a delegate the return key is allowed. The focus is not given up here; that is left
    // to the delegate or the actions.
    const bool allowed = d ? d->textFieldShouldReturn(*this) : true;
    if (allowed) sendActions(editingDidEndOnExit);
    return allowed;
}

}  // namespace uikit
