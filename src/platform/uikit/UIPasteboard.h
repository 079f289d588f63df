#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace uikit {

// The system's general pasteboard: the text a screen copies for the person to paste elsewhere. The
// presenter puts what is copied on the desktop's clipboard. Main queue.
class UIPasteboard {
  public:
    static std::shared_ptr<UIPasteboard> general();

    void setString(const std::string& text);
    std::optional<std::string> string() const;
    // Hears each copy (the presenter); one listener, replaced by the next.
    void setCopyHandler(std::function<void(const std::string&)> handler);

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> string_;
    std::function<void(const std::string&)> handler_;
};

}  // namespace uikit
