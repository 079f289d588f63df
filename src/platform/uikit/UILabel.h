#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// A read-only text. The attributed text is what it shows: plain text takes the label's font and
// colour over its whole length, and setting the font or colour afterwards applies them to the whole
// attributed text. Labels do not take touches by default.
class UILabel : public UIView {
  public:
    explicit UILabel(CGRect frame = {});
    static std::shared_ptr<UILabel> make(CGRect frame = {}) { return std::make_shared<UILabel>(frame); }

    // Nothing when no text was set (or it was cleared).
    std::optional<std::string> text() const;
    void setText(std::optional<std::string> text);
    const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<NSAttributedString> text);

    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor color);
    const UIFont& font() const { return font_; }
    void setFont(UIFont font);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);

  private:
    NSAttributes baseAttributes() const;

    std::optional<NSAttributedString> attributed_;
    UIColor textColor_ = UIColor::black();
    UIFont font_ = UIFont::systemFont(17);
    int numberOfLines_ = 1;
    NSTextAlignment alignment_ = NSTextAlignment::natural;
};

}  // namespace uikit
