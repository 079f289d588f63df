#pragma once

#include <string>

// Input checks shared by the registration flow.
class ValidatorUtil {
  public:
    ValidatorUtil() = delete;

    // True when the whole text (UTF-8, untrimmed) is an e-mail address of the form
    // name@domain.letters: the name from ASCII letters, digits and "._%+-", the domain from ASCII
    // letters, digits and ".-", then a dot and two to six ASCII letters. Any thread.
    static bool validateEmail(const std::string& email);
};
