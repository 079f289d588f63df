/*
 * Holds an alert's text and buttons and works out the box they fill. The title goes to the base
 * controller, while the message and actions are kept here, and changes to those two are reported
 * through didChange. presentedFrame measures the current content at each call and stores nothing,
 * so a frame taken before a change is out of date.
 */
#include "platform/uikit/UIAlertController.h"

#include <algorithm>

namespace uikit {

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message,
                                     Style style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(UIModalPresentationStyle::overFullScreen);
}

void UIAlertController::setMessage(std::optional<std::string> message) {
    if (message_ == message) return;
    message_ = std::move(message);
    didChange("message");
}

CGRect UIAlertController::presentedFrame(CGRect windowBounds) {
    // Text lines at about 40 characters each (13-point text in the box's width); a row of buttons
    // takes 44 points: two alert buttons share one row, others stack.
    constexpr double kMargin = 20, kTitleLine = 22, kMessageLine = 18, kButtonRow = 44, kMinimum = 60;
    constexpr std::size_t kCharactersPerLine = 40;
    // Absent or empty text takes no line. Otherwise a newline closes one line and opens the next,
    // and 85 characters without a newline give 85 / 40 + 1 = 3 lines.
    auto lines = [](const std::optional<std::string>& text) -> double {
        if (!text || text->empty()) return 0;
        std::size_t count = 0, run = 0;
        for (const char c : *text) {
            if (c == '\n') {
                count += run / kCharactersPerLine + 1;
                run = 0;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                // UTF-8 continuation bytes (10xxxxxx) are skipped, so a letter encoded in two
                // bytes counts once.
                ++run;
            }
        }
        return static_cast<double>(count + run / kCharactersPerLine + 1);
    };
    double height = kMargin + lines(title()) * kTitleLine + lines(message_) * kMessageLine + kMargin;
    const std::size_t rows =
        (style_ == Style::alert && actions_.size() == 2) ? 1 : actions_.size();
    // A one-line title, no message and two alert buttons give 20 + 22 + 20 = 62, plus one row of
    // 44, so 106.
    height = std::max(kMinimum, height + static_cast<double>(rows) * kButtonRow);
    if (style_ == Style::actionSheet) {
        const double width = windowBounds.width() - 16;
        return {8, windowBounds.maxY() - height - 8, width, height};
    }
    return {windowBounds.midX() - kWidth / 2, windowBounds.midY() - height / 2, kWidth, height};
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
    if (!action) return;
    actions_.push_back(std::move(action));
    didChange("actions");
}

}  // namespace uikit
