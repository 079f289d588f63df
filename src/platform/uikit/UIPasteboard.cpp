/*
 * Holds the last copied text for the whole process and passes each copy, even of equal text, to
 * one handler.
 */
#include "platform/uikit/UIPasteboard.h"

#include <utility>

namespace uikit {

std::shared_ptr<UIPasteboard> UIPasteboard::general() {
    static auto* instance = new std::shared_ptr<UIPasteboard>(std::make_shared<UIPasteboard>());
    return *instance;
}

void UIPasteboard::setString(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        string_ = text;
        // Copied under the lock but called after its release, so a handler that reads string()
        // does not deadlock on the mutex.
        handler = handler_;
    }
    if (handler) handler(text);
}

std::optional<std::string> UIPasteboard::string() const {
    std::lock_guard lock(mutex_);
    return string_;
}

void UIPasteboard::setCopyHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

}  // namespace uikit
