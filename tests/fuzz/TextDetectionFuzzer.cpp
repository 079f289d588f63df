// The links and phone numbers of a text from outside (a chat message, a paste, a shared text), as
// a drawn text keeps them whole: the one-pass search finds what the backtracking patterns find, and
// never reads a byte more than a bounded number of times.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "FuzzEnvironment.h"
#include "platform/uikit/TextDetection.h"

namespace {

using Ranges = std::vector<uikit::TextDetection::Range>;

Ranges searched(const std::string& text, const std::regex& pattern, std::size_t shortest) {
    Ranges out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        const auto start = static_cast<std::size_t>(it->position());
        if (static_cast<std::size_t>(it->length()) >= shortest) out.emplace_back(start, start + it->length());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto found = uikit::TextDetection::find(text);
    if (found.steps() > 64 * size + 64) std::abort();
    // The patterns' own search takes the square of a long run's length: compared on short texts.
    if (size > 512) return 0;
    static const std::regex link(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s]+)");
    static const std::regex number(R"(\+?\(?[0-9]{1,4}\)?(?:[ .\-]?\(?[0-9]{2,4}\)?){2,4})");
    const std::string copy(text);
    if (found.links() != searched(copy, link, 1)) std::abort();
    if (found.phoneNumbers() != searched(copy, number, 7)) std::abort();
    return 0;
}
