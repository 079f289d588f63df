#pragma once

#include <string>

#include "platform/uikit/NSRange.h"

namespace uikit {

class UITextField;

// What a text field asks and tells its delegate. Every call is optional: the defaults allow
// everything, as the platform does for a delegate without that call.
class UITextFieldDelegate {
  public:
    virtual ~UITextFieldDelegate() = default;

    virtual bool textFieldShouldBeginEditing(UITextField& textField) { return true; }
    virtual void textFieldDidBeginEditing(UITextField& textField) {}
    // Not asked when editing is ended by force (UIView::endEditing(true)).
    virtual bool textFieldShouldEndEditing(UITextField& textField) { return true; }
    virtual void textFieldDidEndEditing(UITextField& textField) {}
    // Before every edit the user makes: the range of the current text (UTF-16 code units) and its
    // replacement (empty for a deletion). False keeps the field as it is (the delegate may have
    // changed it itself).
    virtual bool shouldChangeCharactersIn(UITextField& textField, NSRange range,
                                          const std::string& replacementString) {
        return true;
    }
    // The return key.
    virtual bool textFieldShouldReturn(UITextField& textField) { return true; }
};

}  // namespace uikit
