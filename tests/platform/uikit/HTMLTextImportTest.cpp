/*
 * Feeds small HTML documents to HTMLTextImport::attributedString and checks what comes back: the
 * plain text, and the font, colour, slant, underline and link attributes attached to it. Most
 * tests are tables whose rows pair an input with the expected result, and SCOPED_TRACE names the
 * row that failed. Tests that look up attributes first assert the text or find the marked letter,
 * because attributes are read by character position. The remaining tests cover what the import
 * must not do: make links, fetch anything, run out of stack on deep nesting, or read a style sheet
 * past its bound.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/uikit/HTMLTextImport.h"
#include "support/TestHttpServer.h"

namespace {

using namespace uikit;

// Wraps a fragment in a minimal document and keeps only the characters, so tests that use it say
// nothing about attributes.
std::string textOf(const std::string& body) {
    return HTMLTextImport::attributedString("<html><body>" + body + "</body></html>").string();
}

// Only text and the formatting elements survive; active content, resources and foreign style
// sheets leave no trace in the text.
TEST(HTMLTextImportTest, KeepsTextAndDropsEverythingElse) {
    // Whitespace runs collapse to one space. Blocks and list items are separated by a newline, but
    // the last one gets none: two paragraphs give "One\nTwo". List items start with a bullet or
    // their number, then a tab. Scripts, frames and forms vanish together with their contents,
    // while a link keeps its inner text.
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {"Plain  text\n  over   lines", "Plain text over lines"},
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"a<br>b<br/>c", "a\nb\nc"},
        {"<b>bold</b> <strong>strong</strong> <i>i</i> <em>em</em> <u>u</u> <span>s</span>",
         "bold strong i em u s"},
        {"<ul><li>rent</li><li>food</li></ul>", "\u2022\trent\n\u2022\tfood"},
        {"<ol><li>first</li><li>second</li></ol>", "1.\tfirst\n2.\tsecond"},
        {"before<script>alert('x')</script>after", "beforeafter"},
        {"<style>body { color: red }</style>styled", "styled"},
        {"<img src=\"x.png\" alt=\"picture\">text", "text"},
        {"<iframe src=\"page.html\">frame</iframe>shown", "shown"},
        {"<a href=\"https://example.test/\" onclick=\"x()\">link text</a>", "link text"},
        {"<div>block</div>inline", "block\ninline"},
        {"<form><input value=\"v\"><textarea>t</textarea></form>rest", "rest"},
        {"&lt;b&gt; &amp; &quot;", "<b> & \""},
        {"<b>unclosed <i>nesting</b> end", "unclosed nesting end"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(textOf(c.body), c.text);
    }
}

// A link would show up as an attribute on a run and not in the characters, so comparing strings
// could not detect one. That is why this test goes through the runs.
TEST(HTMLTextImportTest, MakesNoLinks) {
    const auto text =
        HTMLTextImport::attributedString("<html><body><a href=\"https://x.test/\">go</a></body></html>");
    for (const auto& run : text.runs()) EXPECT_EQ(run.attributes.count(NSLinkAttributeName), 0u);
}

// The import walks the tree recursively; the parser's own nesting limit is what keeps a hostile
// description from exhausting the stack, for the formatting elements and every other one alike.
TEST(HTMLTextImportTest, DeeplyNestedElementsImportWithinTheParsersDepth) {
    // One inline formatting element and one block element, since the two kinds are treated
    // differently elsewhere, for example in where line breaks go.
    for (const char* element : {"b", "div"}) {
        SCOPED_TRACE(element);
        std::string body = "start";
        // The tags are never closed, so each one nests inside the one before it, 20000 levels
        // deep.
        for (int i = 0; i < 20000; ++i) body += std::string("<") + element + ">";
        const auto text = textOf(body);
        // The text stands before the first nested tag, so it must survive whatever happens at the
        // depth limit. Only these five characters are compared, which leaves open what the nested
        // blocks may add after them.
        EXPECT_EQ(text.substr(0, 5), "start");
    }
}

TEST(HTMLTextImportTest, NeverFetchesWhatTheDocumentNames) {
    // A real local server lets the test count requests instead of trusting the result text, which
    // would look the same if something had been fetched and thrown away.
    testsupport::TestHttpServer server;
    const std::string base = server.baseURL();
    // Eight different ways to name a resource, from the DTD in the doctype to a background image
    // inside a style rule. The returned text is ignored; only the request count matters.
    HTMLTextImport::attributedString(
        "<!DOCTYPE html SYSTEM \"" + base + "/dtd\"><html><head><link rel=\"stylesheet\" href=\"" + base +
        "/sheet.css\"><script src=\"" + base + "/code.js\"></script></head><body><style>@import url(" + base +
        "/more.css); body { background: url(" + base + "/bg.png) }</style><img src=\"" + base +
        "/img.png\"><iframe src=\"" + base + "/frame\"></iframe><object data=\"" + base +
        "/object\"></object>text</body></html>");
    // The import reads the document in the calling thread and returns when done: a fetch it made
    // would have been answered, and counted, before it returned.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The first style element is the document's style sheet; its rules for element names set font,
// colour, weight, slant and underline, inherited downwards.
TEST(HTMLTextImportTest, AppliesTheDocumentsOwnStyleRules) {
    // Each letter isolates one case: "a" has the body style alone, "b" adds weight 800, "c" and
    // "d" take their own colour. The second style element must change nothing, or the body colour
    // would turn red.
    const auto text = HTMLTextImport::attributedString(
        "<html><body><style>/* sheet */ body { font-size: 15px; color: #123; font-family: 'Serif', x; } "
        "em, u { color: #a0b0c0; } strong { font-weight: 800 }</style>"
        "a<strong>b</strong><em>c</em><u>d</u><style>body { color: #ff0000 }</style></body></html>");
    // Stops here if the text differs, because the table below addresses the letters by their
    // positions 0 to 3.
    ASSERT_EQ(text.string(), "abcd");
    // A three-digit colour doubles each digit, so #123 means 0x11, 0x22, 0x33.
    const UIColor bodyColor(0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1);
    const UIColor emColor(0xa0 / 255.0, 0xb0 / 255.0, 0xc0 / 255.0, 1);
    const struct {
        std::size_t at;
        UIFont font;
        UIColor color;
        bool italic;
        bool underline;
    } cases[] = {
        {0, UIFont("Serif", 15), bodyColor, false, false},
        {1, UIFont("Serif", 15, UIFont::Weight::heavy), bodyColor, false, false},
        {2, UIFont("Serif", 15), emColor, true, false},
        {3, UIFont("Serif", 15), emColor, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const auto attributes = text.attributes(c.at);
        // Font and colour are expected at each position, so they are fetched directly. Slant and
        // underline are judged by whether the key is present at all.
        EXPECT_EQ(std::get<UIFont>(attributes.at(NSFontAttributeName)), c.font);
        EXPECT_EQ(std::get<UIColor>(attributes.at(NSForegroundColorAttributeName)), c.color);
        EXPECT_EQ(attributes.count(NSObliquenessAttributeName) > 0, c.italic);
        EXPECT_EQ(attributes.count(NSUnderlineStyleAttributeName) > 0, c.underline);
    }
}

// Where rules for one element meet, the later declaration of a property wins, unless the import
// cannot read its value: then the one before it stays. Properties that set the same thing
// (text-decoration and text-decoration-line) count as one; relative sizes follow the parent.
TEST(HTMLTextImportTest, TheLastReadableDeclarationOfEachPropertyWins) {
    const UIColor red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1), black = UIColor::black();
    const std::string system = UIFont::kSystemFontName;
    const struct {
        const char* sheet;
        const char* body;  // the marked text is "x"
        // Size 12 is the default. With a 20px body, 2em gives 40 and the unreadable -1em leaves it
        // there. 50% of 20px gives 10 even though the body rule comes later in the sheet, since
        // the parent's size is settled first. 12pt is 16px, at 96 pixels to 72 points, and a
        // following size of 0 is ignored.
        UIFont font;
        // Order alone decides: #f00 marked !important still loses to a later #00f. Element names
        // match in either case, so "P, EM" applies to both p and em, and the later em rule
        // overrides it for em only.
        UIColor color;
        bool italic;
        // "underline overline" counts as underlined because underline is among its values. A sheet
        // can also take away the underline that a u element has by default.
        bool underline;
    } cases[] = {
        {"p { color: #f00 } p { color: #00f }", "<p>x</p>", UIFont(system, 12), blue, false, false},
        {"p { color: #f00 } p { color: red }", "<p>x</p>", UIFont(system, 12), red, false, false},
        {"p { color: #f00; color: #0f0 } p { font-size: 10px }", "<p>x</p>", UIFont(system, 10), green, false, false},
        {"p { color: #f00 !important } p { color: #00f }", "<p>x</p>", UIFont(system, 12), blue, false, false},
        {"P, EM { color: #0F0 } em { color: #00f }", "<p><em>x</em></p>", UIFont(system, 12), blue, true, false},
        {"P, EM { color: #0F0 } em { color: #00f }", "<em>y</em><p>x</p>", UIFont(system, 12), green, false, false},
        {"p { text-decoration: underline } p { text-decoration-line: none }", "<p>x</p>", UIFont(system, 12), black,
         false, false},
        {"p { text-decoration-line: none } p { text-decoration: underline overline }", "<p>x</p>",
         UIFont(system, 12), black, false, true},
        {"p { text-decoration: underline } p { text-decoration: overline }", "<p>x</p>", UIFont(system, 12), black,
         false, true},
        {"u { text-decoration: none }", "<u>x</u>", UIFont(system, 12), black, false, false},
        {"body { font-size: 20px } p { font-size: 2em } p { font-size: -1em }", "<p>x</p>", UIFont(system, 40),
         black, false, false},
        {"p { font-size: 50% } body { font-size: 20px }", "<p>x</p>", UIFont(system, 10), black, false, false},
        {"p { font-size: 50% } p { font-size: 12pt } p { font-size: 0 }", "<p>x</p>", UIFont(system, 16), black,
         false, false},
        {"em { font-style: normal }", "<em>x</em>", UIFont(system, 12), black, false, false},
        {"p { font-style: italic } p { font-style: upright }", "<p>x</p>", UIFont(system, 12), black, false, false},
        {"b { font-weight: normal }", "<b>x</b>", UIFont(system, 12), black, false, false},
        {"strong { font-weight: bold } strong { font-weight: 5000 }", "<strong>x</strong>",
         UIFont(system, 12, UIFont::Weight::bold), black, false, false},
        {"p { font-weight: 900 } p { font-weight: 100 } span { font-weight: bold }", "<p><span>x</span></p>",
         UIFont(system, 12, UIFont::Weight::bold), black, false, false},
        {"p { font-family: 'A', B } p { font-family: '' }", "<p>x</p>", UIFont("A", 12), black, false, false},
        {"p { font-family: A } p { font-family: system-ui }", "<p>x</p>", UIFont(system, 12), black, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " | " + c.body);
        const auto text = HTMLTextImport::attributedString(std::string("<html><body><style>") + c.sheet +
                                                           "</style>" + c.body + "</body></html>");
        // The marked letter is searched for because its position varies: one row puts a "y" before
        // it. No other text in the bodies contains an x.
        const auto at = text.string().find('x');
        ASSERT_NE(at, std::string::npos) << text.string();
        const auto attributes = text.attributes(at);
        EXPECT_EQ(std::get<UIFont>(attributes.at(NSFontAttributeName)), c.font);
        EXPECT_EQ(std::get<UIColor>(attributes.at(NSForegroundColorAttributeName)), c.color);
        EXPECT_EQ(attributes.count(NSObliquenessAttributeName) > 0, c.italic);
        EXPECT_EQ(attributes.count(NSUnderlineStyleAttributeName) > 0, c.underline);
    }
}

// Pins the defaults the rows above build on. The input also has no html or body element, so a bare
// fragment must import as well.
TEST(HTMLTextImportTest, WithoutStyleSheetTextIsSystemTwelveInBlackAndBoldIsBold) {
    const auto text = HTMLTextImport::attributedString("<p>x<b>y</b></p>");
    ASSERT_EQ(text.string(), "xy");
    EXPECT_EQ(std::get<UIFont>(text.attributes(0).at(NSFontAttributeName)), UIFont::systemFont(12));
    EXPECT_EQ(std::get<UIColor>(text.attributes(0).at(NSForegroundColorAttributeName)), UIColor::black());
    EXPECT_EQ(std::get<UIFont>(text.attributes(1).at(NSFontAttributeName)),
              UIFont::systemFont(12, UIFont::Weight::bold));
}



// A style sheet is read up to its bound, to the end of the last whole rule within it: a rule
// placed past the bound, or cut by it, sets nothing; one ending within it still counts.
TEST(HTMLTextImportTest, ReadsTheStyleSheetOnlyUpToItsBound) {
    // Taken from the class, so the cases move along if the bound changes. It has to be at least as
    // long as the rule below, or the unsigned subtractions in the table would wrap around.
    const std::size_t bound = HTMLTextImport::kMaxStyleSheetBytes;
    const std::string rule = "p { color: #00f }";
    // Returns exactly the requested number of bytes, made of whole empty rules for an element the
    // body does not use. For 10 bytes that is two rules of 4 bytes and 2 spaces.
    const auto padding = [](std::size_t bytes) {
        std::string rules;
        while (rules.size() + 4 <= bytes) rules += "i{}\n";
        // The loop stops with 0 to 3 bytes left, so this difference cannot go below zero.
        return rules + std::string(bytes - rules.size(), ' ');
    };
    // The rule is 17 bytes long. Padding of bound - 17 puts its closing brace on the last byte
    // that is read; one byte more pushes just the brace over the bound, and the whole rule must
    // then be dropped.
    const struct {
        const char* name;
        std::string sheet;
        bool applied;
    } cases[] = {
        {"ending at the bound", padding(bound - rule.size()) + rule, true},
        {"cut by the bound", padding(bound - rule.size() + 1) + rule, false},
        {"past the bound", padding(bound) + rule, false},
        {"far past it", padding(4 * bound) + rule, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text =
            HTMLTextImport::attributedString("<html><body><style>" + c.sheet + "</style><p>x</p></body></html>");
        ASSERT_EQ(text.string(), "x");
        // Compares two booleans: whether the text is blue, and whether the rule should have
        // counted.
        EXPECT_EQ(std::get<UIColor>(text.attributes(0).at(NSForegroundColorAttributeName)) == UIColor(0, 0, 1),
                  c.applied);
    }
}

}  // namespace
