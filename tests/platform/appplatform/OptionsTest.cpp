/*
 * Checks how Options::fromFile turns a property list into options, or into an empty optional when
 * the file cannot be used. The first test reads the resource in the main bundle; the others build
 * their content, write it into a temporary directory of their own and pass that path on. For XML
 * content, plist() supplies the outer document and kRequired the smallest set of keys that is
 * accepted, so a case spells out just what it changes. The refusal tests run tables of named cases
 * through a single path, which makes the handling of that file between cases part of the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/appplatform/Options.h"
#include "platform/foundation/Bundle.h"
#include "support/TestEnvironment.h"

namespace {

using appplatform::Options;

// Puts the XML declaration and the plist element around the body without checking it, so a case
// can pass an unclosed dict or an array as the top element.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Holds key and value pairs without the enclosing dict, so that a case can append further keys
// before closing it. A change here also moves the point where the "cut short" case ends its text.
const std::string kRequired =
    "<key>API_KEY</key><string>k</string><key>SENDER_ID</key><string>1</string>"
    "<key>BUNDLE_ID</key><string>b</string><key>PROJECT_ID</key><string>p</string>";

TEST(OptionsTest, TheShippedResourceConfiguresTheLinkDomainsAndScheme) {
    const auto path = foundation::Bundle::main()->path("AppPlatform-Info", "plist");
    // ASSERT leaves the test at once, so the dereference of path below is not reached when it is
    // empty.
    ASSERT_TRUE(path.has_value()) << "the options resource is missing from the bundle";
    const auto options = Options::fromFile(*path);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->bundleID, "quillmoret");
    // The key and the project are checked just for being present, so their values can change
    // without touching this test.
    EXPECT_FALSE(options->apiKey.empty());
    EXPECT_FALSE(options->projectID.empty());
    EXPECT_EQ(options->deepLinkURLScheme, "goquillmoret");
    // Every environment's link domain: one resource serves all three builds.
    EXPECT_EQ(options->dynamicLinkDomains,
              (std::vector<std::string>{"dev.links.quillmoret.example", "stage.links.quillmoret.example",
                                        "links.quillmoret.example"}));
}

// The last case is the counterpart to the refusals: it shows that the required keys alone are
// enough, so a case that adds a malformed key to them is refused for that key.
TEST(OptionsTest, FilesThatAreNotUsableOptionsAreRefused) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file at all
        bool accepted;
    };
    // The cut at 120 characters falls inside the XML: the declaration and plist lines take 61, the
    // dict tag 6 and the API_KEY pair 36, which makes 103, so the text ends within the closing tag
    // of the SENDER_ID key.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", "", false},
        {"not a property list", "API_KEY=k\n", false},
        {"cut short", plist("<dict>" + kRequired).substr(0, 120), false},
        {"an array at the top", plist("<array><string>k</string></array>"), false},
        {"a required key missing",
         plist("<dict><key>API_KEY</key><string>k</string><key>BUNDLE_ID</key><string>b</string></dict>"),
         false},
        {"a required key empty",
         plist("<dict><key>API_KEY</key><string></string><key>SENDER_ID</key><string>1</string>"
               "<key>BUNDLE_ID</key><string>b</string><key>PROJECT_ID</key><string>p</string></dict>"),
         false},
        {"a required key of the wrong type",
         plist("<dict><key>API_KEY</key><integer>5</integer><key>SENDER_ID</key><string>1</string>"
               "<key>BUNDLE_ID</key><string>b</string><key>PROJECT_ID</key><string>p</string></dict>"),
         false},
        {"link domains not an array",
         plist("<dict>" + kRequired + "<key>DYNAMIC_LINK_DOMAINS</key><string>a.example</string></dict>"),
         false},
        {"a link domain not a text",
         plist("<dict>" + kRequired + "<key>DYNAMIC_LINK_DOMAINS</key><array><true/></array></dict>"), false},
        {"just the required keys", plist("<dict>" + kRequired + "</dict>"), true},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message; EXPECT does not stop the loop, so the remaining
        // cases still run.
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "options.plist";
        // The cases share one path, so the file of the case before has to go first, or a case
        // without content would read it. Removing a file that does not exist is no error.
        std::filesystem::remove(path);
        // An empty string still creates a file, of zero length, while nullopt creates none. The
        // temporary stream is destroyed at the end of the statement, which flushes and closes the
        // file before it is read.
        if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
        EXPECT_EQ(Options::fromFile(path).has_value(), c.accepted);
    }
}

TEST(OptionsTest, OtherKeysAreKeptWithTheirTypes) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "options.plist";
    // Mixed-case scheme and domain, both booleans, a negative number, a nested dict and an escaped
    // ampersand each have their own expectation below.
    std::ofstream(path) << plist(
        "<dict>" + kRequired +
        "<key>URL_SCHEME</key><string>GoQuillmoret</string>"
        "<key>DYNAMIC_LINK_DOMAINS</key><array><string>Links.Example</string></array>"
        "<key>ENABLED</key><true/><key>DISABLED</key><false/>"
        "<key>COUNT</key><integer>42</integer><key>OFFSET</key><integer>-3</integer>"
        "<key>NESTED</key><dict><key>NAME</key><string>a &amp; b</string></dict>"
        "</dict>");
    const auto options = Options::fromFile(path);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->deepLinkURLScheme, "goquillmoret") << "schemes and hosts compare without case";
    // The domain is lowered like the scheme: Links.Example in the file is expected as
    // links.example.
    EXPECT_EQ(options->dynamicLinkDomains, std::vector<std::string>{"links.example"});
    EXPECT_EQ(options->dictionary["ENABLED"], true);
    EXPECT_EQ(options->dictionary["DISABLED"], false);
    EXPECT_EQ(options->dictionary["COUNT"], 42);
    EXPECT_EQ(options->dictionary["OFFSET"], -3);
    // Covers two things at once: the inner dict stays reachable by key, and the XML entity &amp;
    // arrives as a plain ampersand.
    EXPECT_EQ(options->dictionary["NESTED"]["NAME"], "a & b");
}

// A text holding U+0000 (a binary property list's UTF-16 text, or a raw NUL byte in XML) makes
// libplist's getters abort the process; such a file is refused instead. The options file is XML.
TEST(OptionsTest, TextsHoldingANulCharacterAreRefusedWithoutAborting) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "options.plist";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The byte strings hold zeros, so their length is given explicitly; built from the literal
    // alone, a string would end at the first zero. For the same reason the XML cases insert
    // std::string(1, '\0') instead of writing the NUL inside a literal. One of these adds the NUL
    // under an extra key beside a full kRequired, so no required key is missing there; the other
    // puts it into API_KEY itself.
    const Case cases[] = {
        {"value",
         std::string("\x62\x70\x6c\x69\x73\x74\x30\x30\xd5\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x57\x41"
                     "\x50\x49\x5f\x4b\x45\x59\x59\x42\x55\x4e\x44\x4c\x45\x5f\x49\x44\x5a\x50\x52\x4f\x4a"
                     "\x45\x43\x54\x5f\x49\x44\x59\x53\x45\x4e\x44\x45\x52\x5f\x49\x44\x51\x58\x51\x6b\x51"
                     "\x62\x51\x70\x51\x31\x63\x00\xe9\x00\x00\x00\x7a\x08\x13\x1b\x25\x30\x3a\x3c\x3e\x40"
                     "\x42\x44\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x4b",
                     118)},
        {"key", std::string("\x62\x70\x6c\x69\x73\x74\x30\x30\xd5\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x57"
                            "\x41\x50\x49\x5f\x4b\x45\x59\x59\x42\x55\x4e\x44\x4c\x45\x5f\x49\x44\x5a\x50\x52"
                            "\x4f\x4a\x45\x43\x54\x5f\x49\x44\x59\x53\x45\x4e\x44\x45\x52\x5f\x49\x44\x63\x00"
                            "\xe9\x00\x00\x00\x7a\x51\x6b\x51\x62\x51\x70\x51\x31\x51\x78\x08\x13\x1b\x25\x30"
                            "\x3a\x41\x43\x45\x47\x49\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
                            "\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x4b",
                            118)},
        {"required value",
         std::string(
             "\x62\x70\x6c\x69\x73\x74\x30\x30\xd4\x01\x02\x03\x04\x05\x06\x07\x08\x57\x41\x50\x49\x5f\x4b"
             "\x45\x59\x59\x42\x55\x4e\x44\x4c\x45\x5f\x49\x44\x5a\x50\x52\x4f\x4a\x45\x43\x54\x5f\x49\x44"
             "\x59\x53\x45\x4e\x44\x45\x52\x5f\x49\x44\x63\x00\x6b\x00\xe9\x00\x00\x51\x62\x51\x70\x51\x31"
             "\x08\x11\x19\x23\x2e\x38\x3f\x41\x43\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
             "\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x45",
             110)},
        {"raw NUL in an XML value",
         plist("<dict>" + kRequired + "<key>X</key><string>a" + std::string(1, '\0') + "b</string></dict>")},
        {"raw NUL in an XML required value",
         plist("<dict><key>API_KEY</key><string>k" + std::string(1, '\0') +
               "k</string><key>SENDER_ID</key><string>1</string><key>BUNDLE_ID</key><string>b</string>"
               "<key>PROJECT_ID</key><string>p</string></dict>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Streaming a std::string writes its full size, embedded zeros included. Truncating
        // replaces the content of the case before, so no removal is needed here, and the stream is
        // closed before the file is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        // An abort would end the whole test program, so getting an empty optional back also shows
        // that the call returned.
        EXPECT_FALSE(Options::fromFile(path));
    }
}

}  // namespace
