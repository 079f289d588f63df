#include "platform/uikit/TextDetection.h"

namespace uikit {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSchemeCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '+' || c == '.' || c == '-';
}
// White space as the "C" locale has it: bytes of UTF-8 sequences never are.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One phone number tried from one place, choices in the order a backtracking search makes them:
// an optional character taken before left out, the longest run of digits before shorter ones, one
// more group before stopping. The first way through wins; its end is answered, else kNone.
class PhoneNumberMatch {
  public:
    PhoneNumberMatch(std::string_view text, std::size_t& steps) : text_(text), steps_(steps) {}

    std::size_t from(std::size_t start) {
        for (const std::size_t plus : optional(start, '+')) {
            for (const std::size_t open : optional(start + plus, '(')) {
                const std::size_t digits = start + plus + open;
                for (std::size_t count = digitsAt(digits, 4); count >= 1; --count) {
                    for (const std::size_t close : optional(digits + count, ')')) {
                        if (const std::size_t end = groups(digits + count + close, 0); end != kNone)
                            return end;
                    }
                }
            }
        }
        return kNone;
    }

  private:
    // The choices of an optional character at `at`: taken and left out when it is there, else only
    // left out. Answered as how many bytes each takes.
    struct Choices {
        std::size_t values[2];
        std::size_t count;
        const std::size_t* begin() const { return values; }
        const std::size_t* end() const { return values + count; }
    };
    Choices optional(std::size_t at, char c) { return is(at, c) ? Choices{{1, 0}, 2} : Choices{{0, 0}, 1}; }

    bool read(std::size_t at, char& c) {
        if (at >= text_.size()) return false;
        ++steps_;
        c = text_[at];
        return true;
    }
    bool is(std::size_t at, char wanted) {
        char c = 0;
        return read(at, c) && c == wanted;
    }
    std::size_t digitsAt(std::size_t at, std::size_t most) {
        std::size_t count = 0;
        char c = 0;
        while (count < most && read(at + count, c) && isDigit(c)) ++count;
        return count;
    }

    // The groups after the first run of digits, `done` of them matched already.
    std::size_t groups(std::size_t at, int done) {
        if (done < 4) {
            if (const std::size_t end = group(at, done); end != kNone) return end;
        }
        return done >= 2 ? at : kNone;
    }
    std::size_t group(std::size_t at, int done) {
        char c = 0;
        const bool separator = read(at, c) && (c == ' ' || c == '.' || c == '-');
        for (const std::size_t sep : separator ? Choices{{1, 0}, 2} : Choices{{0, 0}, 1}) {
            for (const std::size_t open : optional(at + sep, '(')) {
                const std::size_t digits = at + sep + open;
                for (std::size_t count = digitsAt(digits, 4); count >= 2; --count) {
                    for (const std::size_t close : optional(digits + count, ')')) {
                        if (const std::size_t end = groups(digits + count + close, done + 1); end != kNone)
                            return end;
                    }
                }
            }
        }
        return kNone;
    }

    std::string_view text_;
    std::size_t& steps_;
};

}  // namespace

TextDetection TextDetection::find(std::string_view text) {
    TextDetection found;
    found.findLinks(text);
    found.findPhoneNumbers(text);
    return found;
}

void TextDetection::findLinks(std::string_view text) {
    const std::size_t n = text.size();
    auto at = [&](std::size_t i) {
        ++steps_;
        return text[i];
    };
    std::size_t i = 0;
    while (i < n) {
        if (!isSchemeCharacter(at(i))) {
            ++i;
            continue;
        }
        // A run of scheme characters: "://" can only follow its end (":" is none of them), and the
        // link starts at the run's first letter.
        std::size_t firstLetter = kNone;
        for (; i < n; ++i) {
            const char c = at(i);
            if (!isSchemeCharacter(c)) break;
            if (firstLetter == kNone && isLetter(c)) firstLetter = i;
        }
        if (firstLetter == kNone || i + 3 >= n || at(i) != ':' || at(i + 1) != '/' || at(i + 2) != '/' ||
            isSpace(at(i + 3)))
            continue;
        std::size_t end = i + 3;
        while (end < n && !isSpace(at(end))) ++end;
        links_.emplace_back(firstLetter, end);
        i = end;
    }
}

void TextDetection::findPhoneNumbers(std::string_view text) {
    constexpr std::size_t kShortest = 7;
    PhoneNumberMatch match(text, steps_);
    std::size_t start = 0;
    while (start < text.size()) {
        const char c = text[start];
        ++steps_;
        // Only these can start a number.
        const std::size_t end = (c == '+' || c == '(' || isDigit(c)) ? match.from(start) : kNone;
        if (end == kNone) {
            ++start;
            continue;
        }
        if (end - start >= kShortest) phoneNumbers_.emplace_back(start, end);
        start = end;
    }
}

}  // namespace uikit
