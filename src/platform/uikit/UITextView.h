#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIScrollView.h"

namespace uikit {

// A scrolling, possibly multi-line text. Its attributed text is what it shows; plain text takes the
// view's font and colour, and setting the alignment applies it to the whole text. An editable text
// view can take the focus.
class UITextView : public UIScrollView {
  public:
    explicit UITextView(CGRect frame = {}) : UIScrollView(frame) {}
    static std::shared_ptr<UITextView> make(CGRect frame = {}) { return std::make_shared<UITextView>(frame); }

    const std::string& text() const { return attributed_.string(); }
    void setText(std::optional<std::string> text);
    const NSAttributedString& attributedText() const { return attributed_; }
    void setAttributedText(NSAttributedString text);
    const UIFont& font() const { return font_; }
    void setFont(UIFont font);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool canBecomeFocused() const override { return editable_; }

  private:
    NSAttributedString attributed_;
    UIFont font_ = UIFont::systemFont(12);
    UIColor textColor_ = UIColor::black();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    bool editable_ = true;
};

}  // namespace uikit
