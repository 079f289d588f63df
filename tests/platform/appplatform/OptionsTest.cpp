#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/appplatform/Options.h"
#include "platform/foundation/Bundle.h"
#include "support/TestEnvironment.h"

namespace {

using appplatform::Options;

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

const std::string kRequired =
    "<key>API_KEY</key><string>k</string><key>SENDER_ID</key><string>1</string>"
    "<key>BUNDLE_ID</key><string>b</string><key>PROJECT_ID</key><string>p</string>";

TEST(OptionsTest, TheShippedResourceConfiguresTheLinkDomainsAndScheme) {
    const auto path = foundation::Bundle::main()->path("AppPlatform-Info", "plist");
    ASSERT_TRUE(path.has_value()) << "the options resource is missing from the bundle";
    const auto options = Options::fromFile(*path);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->bundleID, "quillmoret");
    EXPECT_FALSE(options->apiKey.empty());
    EXPECT_FALSE(options->projectID.empty());
    EXPECT_EQ(options->deepLinkURLScheme, "goquillmoret");
    // Every environment's link domain: one resource serves all three builds.
    EXPECT_EQ(options->dynamicLinkDomains,
              (std::vector<std::string>{"dev.links.quillmoret.example", "stage.links.quillmoret.example",
                                        "links.quillmoret.example"}));
}

TEST(OptionsTest, FilesThatAreNotUsableOptionsAreRefused) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file at all
        bool accepted;
    };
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
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "options.plist";
        std::filesystem::remove(path);
        if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
        EXPECT_EQ(Options::fromFile(path).has_value(), c.accepted);
    }
}

TEST(OptionsTest, OtherKeysAreKeptWithTheirTypes) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "options.plist";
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
    EXPECT_EQ(options->dynamicLinkDomains, std::vector<std::string>{"links.example"});
    EXPECT_EQ(options->dictionary["ENABLED"], true);
    EXPECT_EQ(options->dictionary["DISABLED"], false);
    EXPECT_EQ(options->dictionary["COUNT"], 42);
    EXPECT_EQ(options->dictionary["OFFSET"], -3);
    EXPECT_EQ(options->dictionary["NESTED"]["NAME"], "a & b");
}

}  // namespace
