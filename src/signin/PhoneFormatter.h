#pragma once

#include <string>
#include <string_view>

#include "platform/uikit/NSRange.h"
#include "platform/uikit/UITextField.h"

// The live formatting of a US phone number field, shared by every screen that asks for one. While
// the user types, the field's text is rebuilt from its digits: "+1 " when they begin with the
// country code 1, then "(ddd) ", "ddd-" and the rest, each group appearing once more digits follow
// it ("+1 (555) 123-4567", "(555) 123-4567", "+1 (555) 1"). Digits are the Unicode decimal digits;
// lengths and ranges count UTF-16 units, as the field reports them.
class PhoneFormatter {
  public:
    // What a phone field holds when the user starts on it empty.
    static constexpr const char* kCountryPrefix = "+1 ";

    // The answer to the field's delegate question for an edit that replaces `range` of `field`'s
    // text by `replacement`. When the proposed text has a number to format (1 to 10 digits, or 11
    // beginning with 1), the rebuilt text goes into the field and the answer is false, so the field
    // does not apply the edit itself. Otherwise the edit stands as typed while it leaves at most ten
    // characters (letters alone, or the field emptied), and is refused beyond that, which also
    // refuses a twelfth digit. A range the field cannot cut is refused.
    static bool shouldChangeCharacters(uikit::UITextField& field, uikit::NSRange range,
                                       std::string_view replacement);

    // The national number of a displayed phone text: its decimal digits, every other character
    // dropped, without one leading "1". No digit count is checked here.
    static std::string nationalDigits(std::string_view phoneText);
};
