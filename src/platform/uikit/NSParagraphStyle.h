#pragma once

namespace uikit {

enum class NSTextAlignment { left, center, right, justified, natural };

// The paragraph settings a text attribute can carry.
struct NSParagraphStyle {
    double lineSpacing = 0;
    NSTextAlignment alignment = NSTextAlignment::natural;
    bool operator==(const NSParagraphStyle&) const = default;
};

}  // namespace uikit
