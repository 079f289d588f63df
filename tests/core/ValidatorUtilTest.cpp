/*
 * Checks which texts pass as an email address, judged over the full text instead of a matching
 * part of it. A table covers the name, domain and ending rules along with bytes outside ASCII. Two
 * further tests feed in very long inputs and call the validator from several threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ValidatorUtil.h"

namespace {

struct EmailCase {
    // A std::string, not a character pointer, so that a case can contain a NUL. That case passes
    // its length, 4 + 1 + 12 = 17, because a plain literal would end after "jane" and test
    // something else.
    std::string text;
    bool valid;
};

TEST(ValidatorUtil, ValidateEmailMatchesTheWholeText) {
    const std::vector<EmailCase> cases = {
        {"jane.doe@example.com", true},
        {"", false},
        {" jane@example.com", false},
        {"jane@example.com ", false},
        {"jane@example.com\n", false},
        {"ja ne@example.com", false},
        // Name part: "+", "%", "_" and dots anywhere.
        {"jane+tag@example.com", true},
        {"jane%x@example.com", true},
        {"jane_doe@example.com", true},
        {".jane.@example.com", true},
        // Ending after the last dot: two to six letters of either case, nothing else.
        {"jane@example.c", false},
        {"jane@example.co", true},
        {"jane@example.museum", true},
        {"jane@example.abcdefg", false},
        {"JANE@EXAMPLE.CoM", true},
        {"jane@example.c0m", false},
        {"jane@example.co-m", false},
        {"jane@example.com.", false},
        {"jane@example", false},
        // Domain part: letters, digits, dots and hyphens, in any arrangement.
        {"jane@example..com", true},
        {"jane@-example.com", true},
        {"jane@.com", false},
        {"jane@ex_ample.com", false},
        {"jane@@example.com", false},
        {"jane@doe@example.com", false},
        {"jane.example.com", false},
        {"@example.com", false},
        // Outside ASCII: no letter is accepted, and no byte of one may count as ASCII.
        {"jos\xC3\xA9@example.com", false},
        {"jane@ex\xC3\xA4mple.com", false},
        {"jane@example.c\xC3\xB6m", false},
        {"\xEF\xBD\x8A"
         "ane@example.com",
         false},                                         // fullwidth j
        {"jane@example.com\xC2\xA0", false},             // no-break space
        {"ja\xFFne@example.com", false},                 // not UTF-8 at all
        {std::string("jane\0@example.com", 17), false},  // embedded NUL
    };
    for (const EmailCase& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        EXPECT_EQ(ValidatorUtil::validateEmail(c.text), c.valid) << '"' << c.text << '"';
    }
}

// A matcher that recurses for each character would overflow the stack on two million of them.
// Accepted and rejected texts are both tried, since a rejection may make a matcher go back over
// the long run.
TEST(ValidatorUtil, HugeInputsAreJudgedWithoutExhaustingTheStack) {
    const std::string longName(2'000'000, 'a');
    EXPECT_TRUE(ValidatorUtil::validateEmail(longName + "@example.com"));
    EXPECT_FALSE(ValidatorUtil::validateEmail(longName + "@example.c"));
    EXPECT_TRUE(ValidatorUtil::validateEmail("jane@" + std::string(2'000'000, '.') + ".com"));
    // The text ends in a dot, so no letters follow the last one and the ending rule fails after
    // the whole run has been read.
    EXPECT_FALSE(ValidatorUtil::validateEmail("jane@" + std::string(2'000'000, '.') + "."));
}

TEST(ValidatorUtil, MayBeCalledFromSeveralThreads) {
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start, so no two threads write the same
    // element and no lock is needed.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 300; ++i) {
                if (!ValidatorUtil::validateEmail("user" + std::to_string(i) + "@example.org")) ++failures[t];
                // Without a dot after the @ the text must be rejected, so acceptance counts as the
                // failure here.
                if (ValidatorUtil::validateEmail("user" + std::to_string(i) + "@example")) ++failures[t];
            }
        });
    }
    // Joining first makes the threads' writes visible, so the counters can be read without a race.
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
