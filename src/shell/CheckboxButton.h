#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UIButton.h"

// A two-state box drawn by two images. It does not handle its own taps: the owning screen connects
// the button's action to one of its own that calls toggle() on the sender, and reads isChecked()
// when it needs the answer.
class CheckboxButton : public uikit::UIButton {
  public:
    static constexpr const char* kCheckedImage = "filledcheckbox";
    static constexpr const char* kUncheckedImage = "emptycheckbox";

    // Marks the storyboard's construction path, which leaves the state unset.
    struct FromStoryboard {};

    // Made by code: unchecked, with an empty frame and no image yet.
    CheckboxButton() : genericTag_(false) {}
    // Made by the storyboard: no state until the first toggle() or setChecked(), reading unchecked.
    explicit CheckboxButton(FromStoryboard) {}

    static std::shared_ptr<CheckboxButton> make() { return std::make_shared<CheckboxButton>(); }
    // The scene's boxes carry their titles in dark text (a custom button's own is white).
    static std::shared_ptr<CheckboxButton> makeFromStoryboard() {
        auto box = std::make_shared<CheckboxButton>(FromStoryboard{});
        box->setTitleColor(uikit::UIColor::black());
        return box;
    }

    // True checked, false unchecked, nothing when no state was ever set.
    const std::optional<bool>& genericTag() const { return genericTag_; }
    void setGenericTag(std::optional<bool> tag) { genericTag_ = tag; }

    virtual void setChecked(bool checked);
    // An unset box becomes checked.
    virtual void toggle();
    // Shows the image of the current state for the normal control state; other states keep theirs.
    virtual void setImage();
    virtual bool isChecked() const { return genericTag_.value_or(false); }

    // UIButton's per-state image setter stays reachable next to the no-argument setImage().
    using uikit::UIButton::setImage;

  private:
    std::optional<bool> genericTag_;
};
