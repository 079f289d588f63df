#include "platform/foundation/ConsoleText.h"

#include <gtest/gtest.h>

namespace {

// What the chat commands print comes from anyone who can sign in: no control character reaches the
// terminal as it is (a title change, a screen clear, a clipboard write), and the rest reads as sent.
TEST(TerminalTextTest, ControlCharactersAreShownAsEscapes) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "Happy to help — €12", "Happy to help — €12"},
        {"a title change and a clear", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a clipboard write", "\x1b]52;c;ZWNobyBoaQ==\x07", "\\x1b]52;c;ZWNobyBoaQ==\\x07"},
        {"a line break and a tab", "one\ntwo\tthree\r", "one\\x0atwo\\x09three\\x0d"},
        {"delete", std::string("a\x7f") + "b", "a\\x7fb"},
        {"C1 control sequence introducer", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"a stray byte", "a\x9b" "b", "a\\x9bb"},
        {"a sequence cut short", "a\xe2\x82", "a\\xe2\\x82"},
        {"a byte no sequence starts with", "\xff\xc0\xaf", "\\xff\\xc0\\xaf"},
        {"no-break space is text", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(foundation::consoleText(c.text), c.shown) << c.name;
}

}  // namespace
