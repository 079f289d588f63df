/*
 * Declares a control whose look is a set of values keyed by control state. The setters and getters
 * take a state and default to normal, while the current… getters ask UIControl::state() at the
 * time of the call. Enabling or selecting the button therefore changes what it shows without
 * touching the stored values.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIControl.h"

namespace uikit {

// A button: a title, a title colour and an image (by asset name) per control state. A state
// without its own value shows the normal state's.
class UIButton : public UIControl {
  public:
    enum class ButtonType { custom, system };

    explicit UIButton(ButtonType type = ButtonType::custom, CGRect frame = {})
        : UIControl(frame), type_(type) {}
    static std::shared_ptr<UIButton> make(ButtonType type = ButtonType::custom) {
        return std::make_shared<UIButton>(type);
    }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state = normal);
    std::optional<std::string> title(unsigned state = normal) const;
    // A disabled, unselected button has state 2, so this gives the title set for disabled, else
    // the normal one, else nothing.
    std::optional<std::string> currentTitle() const { return title(state()); }

    void setTitleColor(std::optional<UIColor> color, unsigned state = normal);
    std::optional<UIColor> titleColor(unsigned state = normal) const;
    std::optional<UIColor> currentTitleColor() const { return titleColor(state()); }

    void setImage(std::optional<std::string> imageName, unsigned state = normal);
    std::optional<std::string> image(unsigned state = normal) const;
    std::optional<std::string> currentImage() const { return image(state()); }

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);

    // Fixed at construction; there is no setter.
    ButtonType type_;
    // Keys are whole state bit sets, not single flags. An absent key means the state has no value
    // of its own, so no empty optional is ever stored.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, std::string> images_;
};

}  // namespace uikit
