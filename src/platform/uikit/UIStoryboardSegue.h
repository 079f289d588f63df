#pragma once

#include <memory>
#include <string>

namespace uikit {

class UIViewController;

enum class UIStoryboardSegueKind {
    show,     // pushed on the source's navigation controller (presented when there is none)
    present,  // presented modally from the source
    embed,    // the destination becomes a child shown in a container view of the source, when the
              // source's view loads
};

// One performance of a storyboard segue, handed to prepare(for:sender:).
class UIStoryboardSegue {
  public:
    UIStoryboardSegue(std::string identifier, std::shared_ptr<UIViewController> source,
                      std::shared_ptr<UIViewController> destination, UIStoryboardSegueKind kind)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)),
          kind_(kind) {}

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<UIViewController>& source() const { return source_; }
    const std::shared_ptr<UIViewController>& destination() const { return destination_; }
    UIStoryboardSegueKind kind() const { return kind_; }

  private:
    std::string identifier_;
    std::shared_ptr<UIViewController> source_;
    std::shared_ptr<UIViewController> destination_;
    UIStoryboardSegueKind kind_;
};

}  // namespace uikit
