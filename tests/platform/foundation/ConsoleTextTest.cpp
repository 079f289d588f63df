#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/ConsoleText.h"

namespace {

using foundation::consoleText;

TEST(ConsoleText, EscapesWhatATerminalWouldActOnAndKeepsReadableText) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"refresh-cards", "refresh-cards"},
        // A title change, a bell and a screen clear: the escape sequences arrive as text.
        {"\x1b]0;PWNED\x07\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\r\nforged line\t", "line\\x0d\\x0aforged line\\x09"},
        {"del\x7f", "del\\x7f"},
        // C1 controls in UTF-8 (U+009B is a one-byte CSI to many terminals).
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        // Letters beyond ASCII stay readable.
        {"Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x99\x82", "Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x99\x82"},
        // Bytes that are not UTF-8: a stray continuation, an over-long form, a surrogate, a cut sequence.
        {"not\xff a link", "not\\xff a link"},
        {"\x80", "\\x80"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xe2\x82", "\\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(consoleText(c.text), c.shown) << c.shown;
}

TEST(ConsoleText, ShowsNoMoreThanItsLimitAndMarksTheCut) {
    EXPECT_EQ(consoleText(std::string(300, 'a'), foundation::kConsoleTextBytes),
              std::string(foundation::kConsoleTextBytes, 'a') + "...");
    EXPECT_EQ(consoleText("abc", 3), "abc");
    EXPECT_EQ(consoleText("\x1b" "bc", 2), "\\x1bb...");
}

}  // namespace
