/*
 * Describes one alert button: title and style are fixed at construction, while the enabled flag
 * can change later and reports it. The class never runs the handler itself.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ModelObject.h"

namespace uikit {

// A button of an alert. Its handler runs after the alert has been dismissed.
class UIAlertAction : public ModelObject {
  public:
    enum class Style { defaultStyle, cancel, destructive };
    using Handler = std::function<void(UIAlertAction&)>;

    UIAlertAction(std::optional<std::string> title, Style style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<UIAlertAction> make(std::optional<std::string> title,
                                               Style style = Style::defaultStyle, Handler handler = {}) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }

    const std::optional<std::string>& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    // Only a real change is reported; setting the current value again is silent.
    void setEnabled(bool enabled) {
        if (enabled_ == enabled) return;
        enabled_ = enabled;
        didChange("enabled");
    }

  private:
    // The handler has no public accessor, so this friendship is what lets UserInput reach it.
    friend class UserInput;
    std::optional<std::string> title_;
    Style style_;
    // Empty by default in make, so it must be checked before being called.
    Handler handler_;
    bool enabled_ = true;
};

}  // namespace uikit
