/*
 * Keeps a label's text as one attributed string, with the font and colour also stored for text set
 * later. Plain text is wrapped in those attributes and takes the same path as attributed text, so
 * both are compared and reported in one place.
 */
#include "platform/uikit/UILabel.h"

namespace uikit {

UILabel::UILabel(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
}

NSAttributes UILabel::baseAttributes() const {
    return {{NSFontAttributeName, font_}, {NSForegroundColorAttributeName, textColor_}};
}

std::optional<std::string> UILabel::text() const {
    if (!attributed_) return std::nullopt;
    return attributed_->string();
}

void UILabel::setText(std::optional<std::string> text) {
    if (!text) {
        setAttributedText(std::nullopt);
        return;
    }
    setAttributedText(NSAttributedString(std::move(*text), baseAttributes()));
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
    // The comparison covers attributes as well as characters.
    if (attributed_ == text) return;
    attributed_ = std::move(text);
    didChange("text");
}

void UILabel::setTextColor(UIColor color) {
    textColor_ = color;
    // Empty text has no range to recolour; the stored colour still reaches the next plain text.
    if (attributed_ && attributed_->length() > 0) {
        auto updated = *attributed_;
        updated.addAttribute(NSForegroundColorAttributeName, color, {0, updated.length()});
        // Reports "text" if the attributes changed; "textColor" follows in either case, even for
        // an equal colour.
        setAttributedText(std::move(updated));
    }
    didChange("textColor");
}

void UILabel::setFont(UIFont font) {
    font_ = font;
    if (attributed_ && attributed_->length() > 0) {
        auto updated = *attributed_;
        updated.addAttribute(NSFontAttributeName, font, {0, updated.length()});
        setAttributedText(std::move(updated));
    }
    didChange("font");
}

void UILabel::setNumberOfLines(int lines) {
    if (numberOfLines_ == lines) return;
    numberOfLines_ = lines;
    didChange("numberOfLines");
}

void UILabel::setTextAlignment(NSTextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    didChange("textAlignment");
}

}  // namespace uikit
