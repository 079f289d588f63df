#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

namespace uikit {

// The share sheet: the texts to share, the activity types left out, and a completion that hears
// which activity the user chose (nothing when cancelled) and whether it completed. Presented over
// the screen, which stays shown.
class UIActivityViewController : public UIViewController {
  public:
    using CompletionHandler =
        std::function<void(const std::optional<std::string>& activityType, bool completed)>;

    explicit UIActivityViewController(std::vector<std::string> activityItems);
    static std::shared_ptr<UIActivityViewController> make(std::vector<std::string> activityItems) {
        return std::make_shared<UIActivityViewController>(std::move(activityItems));
    }

    const std::vector<std::string>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    const CompletionHandler& completionWithItemsHandler() const { return completion_; }
    void setCompletionWithItemsHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  private:
    std::vector<std::string> items_;
    std::vector<std::string> excluded_;
    CompletionHandler completion_;
};

}  // namespace uikit
