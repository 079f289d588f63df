/*
 * Implements a text view's setters, which keep the attributed text, its default look and its
 * editable state, calling didChange as they change.
 */
#include "platform/uikit/UITextView.h"

namespace uikit {

void UITextView::setText(std::optional<std::string> text) {
    setAttributedText(NSAttributedString(
        text.value_or(""), {{NSFontAttributeName, font_}, {NSForegroundColorAttributeName, textColor_}}));
}

void UITextView::setAttributedText(NSAttributedString text) {
    if (attributed_ == text) return;
    attributed_ = std::move(text);
    didChange("text");
}

// Used by the next setText; the stored text keeps its own attributes.
void UITextView::setFont(UIFont font) {
    if (font_ == font) return;
    font_ = std::move(font);
    didChange("font");
}

void UITextView::setTextColor(UIColor color) {
    if (textColor_ == color) return;
    textColor_ = color;
    didChange("textColor");
}

void UITextView::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    // Changes go into a copy, so the runs being walked stay intact and the text is replaced once.
    // Other paragraph settings of each run are carried over, with only the alignment overwritten.
    auto updated = attributed_;
    for (const auto& run : attributed_.runs()) {
        NSParagraphStyle style;
        if (const auto it = run.attributes.find(NSParagraphStyleAttributeName); it != run.attributes.end()) {
            if (const auto* existing = std::get_if<NSParagraphStyle>(&it->second)) style = *existing;
        }
        style.alignment = alignment;
        updated.addAttribute(NSParagraphStyleAttributeName, style, run.range);
    }
    setAttributedText(std::move(updated));
    didChange("textAlignment");
}

void UITextView::setEditable(bool editable) {
    if (editable_ == editable) return;
    editable_ = editable;
    // Forced, and done after editable_ is cleared, so the focus is given up before "editable" is
    // announced.
    if (!editable) resignFirstResponder(true);
    didChange("editable");
}

}  // namespace uikit
