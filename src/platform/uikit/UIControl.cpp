/*
 * Keeps a control's actions in one ordered list, each with the bit set of events it listens to,
 * and runs the matching ones when events are sent. Enabled and selected are plain flags that
 * report real changes; sendActions does not consult them.
 */
#include "platform/uikit/UIControl.h"

#include <algorithm>

namespace uikit {

void UIControl::addTarget(std::weak_ptr<const void> target, Action action, unsigned events) {
    entries_.push_back({events, TargetAction<UIControl>(std::move(target), std::move(action))});
}

void UIControl::addAction(Action action, unsigned events) {
    entries_.push_back({events, TargetAction<UIControl>(std::move(action))});
}

void UIControl::removeActions(unsigned events) {
    // An entry may listen to several events: removing valueChanged from one that also has
    // editingChanged keeps it for the latter. Only entries left with no event are erased.
    for (auto& e : entries_) e.events &= ~events;
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
        entries_.end());
}

std::size_t UIControl::actionCount(unsigned events) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [&](const Entry& e) { return (e.events & events) != 0; }));
}

void UIControl::sendActions(unsigned events) {
    auto self = sharedAs<UIControl>();  // an action may drop the screen that holds this control
    // Loops over a copy, because an action may add or remove actions and so invalidate iterators
    // into entries_. Such changes count from the next send.
    const auto entries = entries_;
    for (const auto& e : entries) {
        if (e.events & events) e.action.invoke(*this);
    }
}

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    didChange("enabled");
}

void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    didChange("selected");
}

}  // namespace uikit
