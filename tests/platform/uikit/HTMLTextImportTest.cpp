#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/uikit/HTMLTextImport.h"
#include "support/TestHttpServer.h"

namespace {

using namespace uikit;

std::string textOf(const std::string& body) {
    return HTMLTextImport::attributedString("<html><body>" + body + "</body></html>").string();
}

// Only text and the formatting elements survive; active content, resources and foreign style
// sheets leave no trace in the text.
TEST(HTMLTextImportTest, KeepsTextAndDropsEverythingElse) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(textOf(c.body), c.text);
    }
}

TEST(HTMLTextImportTest, MakesNoLinks) {
    const auto text =
        HTMLTextImport::attributedString("<html><body><a href=\"https://x.test/\">go</a></body></html>");
    for (const auto& run : text.runs()) EXPECT_EQ(run.attributes.count(NSLinkAttributeName), 0u);
}

// The import walks the tree recursively; the parser's own nesting limit is what keeps a hostile
// description from exhausting the stack, for the formatting elements and every other one alike.
TEST(HTMLTextImportTest, DeeplyNestedElementsImportWithinTheParsersDepth) {
    for (const char* element : {"b", "div"}) {
        SCOPED_TRACE(element);
        std::string body = "start";
        for (int i = 0; i < 20000; ++i) body += std::string("<") + element + ">";
        const auto text = textOf(body);
        EXPECT_EQ(text.substr(0, 5), "start");
    }
}

TEST(HTMLTextImportTest, NeverFetchesWhatTheDocumentNames) {
    testsupport::TestHttpServer server;
    const std::string base = server.baseURL();
    HTMLTextImport::attributedString(
        "<!DOCTYPE html SYSTEM \"" + base + "/dtd\"><html><head><link rel=\"stylesheet\" href=\"" + base +
        "/sheet.css\"><script src=\"" + base + "/code.js\"></script></head><body><style>@import url(" + base +
        "/more.css); body { background: url(" + base + "/bg.png) }</style><img src=\"" + base +
        "/img.png\"><iframe src=\"" + base + "/frame\"></iframe><object data=\"" + base +
        "/object\"></object>text</body></html>");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.requestCount(), 0u);
}

// The first style element is the document's style sheet; its rules for element names set font,
// colour, weight, slant and underline, inherited downwards.
TEST(HTMLTextImportTest, AppliesTheDocumentsOwnStyleRules) {
    const auto text = HTMLTextImport::attributedString(
        "<html><body><style>/* sheet */ body { font-size: 15px; color: #123; font-family: 'Serif', x; } "
        "em, u { color: #a0b0c0; } strong { font-weight: 800 }</style>"
        "a<strong>b</strong><em>c</em><u>d</u><style>body { color: #ff0000 }</style></body></html>");
    ASSERT_EQ(text.string(), "abcd");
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
        EXPECT_EQ(std::get<UIFont>(attributes.at(NSFontAttributeName)), c.font);
        EXPECT_EQ(std::get<UIColor>(attributes.at(NSForegroundColorAttributeName)), c.color);
        EXPECT_EQ(attributes.count(NSObliquenessAttributeName) > 0, c.italic);
        EXPECT_EQ(attributes.count(NSUnderlineStyleAttributeName) > 0, c.underline);
    }
}

TEST(HTMLTextImportTest, WithoutStyleSheetTextIsSystemTwelveInBlackAndBoldIsBold) {
    const auto text = HTMLTextImport::attributedString("<p>x<b>y</b></p>");
    ASSERT_EQ(text.string(), "xy");
    EXPECT_EQ(std::get<UIFont>(text.attributes(0).at(NSFontAttributeName)), UIFont::systemFont(12));
    EXPECT_EQ(std::get<UIColor>(text.attributes(0).at(NSForegroundColorAttributeName)), UIColor::black());
    EXPECT_EQ(std::get<UIFont>(text.attributes(1).at(NSFontAttributeName)),
              UIFont::systemFont(12, UIFont::Weight::bold));
}

}  // namespace
