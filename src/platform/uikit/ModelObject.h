#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace uikit {

// Base of every object of the interface model (views, layers, controllers, bar items, …).
//
// Every change of a property that the screen shows is announced to the change observers with the
// object and the property's name ("text", "frame", "hidden", "subviews", …), so a presenter can
// mirror the model without polling. A setter that does not change the value announces nothing.
// The model lives on the main queue; observers are called there, synchronously, in the order they
// were added. Objects announce nothing while they are being created (before a shared owner holds
// them).
class ModelObject : public std::enable_shared_from_this<ModelObject> {
  public:
    using ChangeObserver = std::function<void(const ModelObject& object, std::string_view property)>;
    using ObserverToken = std::uint64_t;

    static ObserverToken addChangeObserver(ChangeObserver observer);
    static void removeChangeObserver(ObserverToken token);

    virtual ~ModelObject() = default;
    ModelObject(const ModelObject&) = delete;
    ModelObject& operator=(const ModelObject&) = delete;

    // This object as a T (a class or an interface it implements); null when it is not one.
    template <class T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }

  protected:
    ModelObject() = default;
    void didChange(std::string_view property) const;
};

}  // namespace uikit
