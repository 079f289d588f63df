#pragma once

#include <memory>

#include "platform/uikit/ModelObject.h"

namespace uikit {

// An object that can take the keyboard focus. At most one responder in the process is the first
// responder (the focused text input); becoming it first asks the current one to resign.
class UIResponder : public ModelObject {
  public:
    virtual bool canBecomeFirstResponder() const { return false; }
    // False when this responder cannot take the focus or the current one refuses to give it up.
    virtual bool becomeFirstResponder();
    bool resignFirstResponder() { return resignFirstResponder(false); }
    // `force` skips the responder's own consent (a text field asks its delegate), as ending editing
    // by force does. Answers whether the focus was given up; true when this was not focused.
    virtual bool resignFirstResponder(bool force);
    bool isFirstResponder() const;

    // The focused responder, if any; the presenter routes key presses to it.
    static std::shared_ptr<UIResponder> currentFirstResponder();

  protected:
    UIResponder() = default;
    // True while the focus passes from one responder to another (the old one is resigning).
    static bool isHandingOver();
    // Makes this the first responder after asking the current one to resign.
    bool takeFirstResponder();
    // Clears the focus when this holds it.
    void giveUpFirstResponder();
};

}  // namespace uikit
