#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/TargetAction.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// A view that sends actions for events (a bit set), through target-action pairs in the order they
// were added. Targets are held weakly: an action of a target that is gone does not run.
class UIControl : public UIView {
  public:
    enum Event : unsigned {
        touchDown = 1u << 0,
        touchUpInside = 1u << 6,
        valueChanged = 1u << 12,
        primaryActionTriggered = 1u << 13,
        editingDidBegin = 1u << 16,
        editingChanged = 1u << 17,
        editingDidEnd = 1u << 18,
        editingDidEndOnExit = 1u << 19,
        allEvents = 0xFFFFFFFFu,
    };
    enum State : unsigned { normal = 0, highlighted = 1u << 0, disabled = 1u << 1, selected = 1u << 2 };
    using Action = std::function<void(UIControl& sender)>;

    explicit UIControl(CGRect frame = {}) : UIView(frame) {}

    void addTarget(std::weak_ptr<const void> target, Action action, unsigned events);
    void addAction(Action action, unsigned events);
    // Drops every action for these events.
    void removeActions(unsigned events);
    // How many actions listen to any of these events.
    std::size_t actionCount(unsigned events) const;
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool canBecomeFocused() const override { return enabled_; }
    unsigned state() const {
        return (enabled_ ? 0u : unsigned(disabled)) | (selected_ ? unsigned(selected) : 0u);
    }

  private:
    struct Entry {
        unsigned events;
        TargetAction<UIControl> action;
    };
    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
};

}  // namespace uikit
