#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// An alert or action sheet: a title (the controller's title), a message and buttons. Presented
// over the screen, which stays shown. Screens may add views to its view (a spinner).
class UIAlertController : public UIViewController {
  public:
    enum class Style { actionSheet, alert };

    UIAlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);
    static std::shared_ptr<UIAlertController> make(std::optional<std::string> title,
                                                   std::optional<std::string> message,
                                                   Style style = Style::alert) {
        return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
    }

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    Style preferredStyle() const { return style_; }
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    void addAction(std::shared_ptr<UIAlertAction> action);

    // The alert's view is the dialog box itself, centred in the window (an action sheet sits at
    // the bottom), sized for its title, message and buttons, so views the screens add to it (a
    // spinner) sit inside the box. The presenter dims what lies behind it.
    static constexpr double kWidth = 270;
    CGRect presentedFrame(CGRect windowBounds) override;

  private:
    std::optional<std::string> message_;
    Style style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
};

}  // namespace uikit
