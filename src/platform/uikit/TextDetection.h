#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace uikit {

// The web addresses and phone numbers in a text, which its drawing keeps whole. A link is a scheme
// (a letter, then letters, digits, "+", "." or "-"), "://" and everything up to the next white
// space. A phone number is an optional "+", one to four digits, then two to four groups of two to
// four digits, each group after an optional " ", "." or "-", and each run of digits optionally in
// parentheses ("+1 (555) 123-4568"); of the numbers found, those shorter than seven bytes are
// dropped, and the search goes on after them. Both are searched from the left, each from where the
// last one found ended, taking the first match at each place as a backtracking pattern search
// would.
//
// The search is one pass: each byte is looked at a bounded number of times however long the text
// is (a number's groups fit in a few dozen bytes, and a scheme run is read once), so a long paste
// costs what its length does.
class TextDetection {
  public:
    // Byte offsets in the text: [first, second).
    using Range = std::pair<std::size_t, std::size_t>;

    static TextDetection find(std::string_view text);

    const std::vector<Range>& links() const { return links_; }
    const std::vector<Range>& phoneNumbers() const { return phoneNumbers_; }
    // How many times the search read a byte of the text.
    std::size_t steps() const { return steps_; }

  private:
    void findLinks(std::string_view text);
    void findPhoneNumbers(std::string_view text);

    std::vector<Range> links_;
    std::vector<Range> phoneNumbers_;
    std::size_t steps_ = 0;
};

}  // namespace uikit
