/*
 * Checks how absolute URLs are split, decoded and encoded, and how header fields are looked up on
 * requests and responses. The URL tests run tables of text through URL::parse, which gives an
 * empty optional for text it refuses, and then compare what the parsed object answers. Query
 * decoding, loopback detection and the percent-encoding round trip all start from such a parsed
 * object. The request and response tests use parsed URLs only as input and look at the header
 * fields. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URL.h"
#include "platform/foundation/URLSession.h"

namespace {

using foundation::URL;

// One row of input text and the parts expected from it. A missing host is an empty string, while
// port, query and fragment are optional, so a query that is absent and one that is present but
// empty remain different answers.
struct ParseCase {
    std::string text;
    std::string scheme, host;
    // Holds only a port written in the text. An https URL without one expects no value here, not
    // the default port of its scheme.
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query, fragment;
};

TEST(URL, ParsesComponentsAsWritten) {
    const ParseCase cases[] = {
        {"goquillmoret://home", "goquillmoret", "home", {}, "", {}, {}},
        {"HTTPS://Api.Example.com:8443/v1/client/mobilestate?x=1&y#top", "https", "Api.Example.com", 8443,
         "/v1/client/mobilestate", "x=1&y", "top"},
        // No path at all and an empty path are different answers for link handling.
        {"https://links.example.com?referredBy=abc",
         "https",
         "links.example.com",
         {},
         "",
         "referredBy=abc",
         {}},
        {"https://links.example.com/?referredBy=abc",
         "https",
         "links.example.com",
         {},
         "/",
         "referredBy=abc",
         {}},
        {"https://example.com/a/../b%20c?", "https", "example.com", {}, "/a/../b%20c", "", {}},
        {"https://example.com#", "https", "example.com", {}, "", {}, ""},
        {"http://[::1]:8080/x", "http", "::1", 8080, "/x", {}, {}},
        {"https://user@example.com/p#a?b", "https", "example.com", {}, "/p", {}, "a?b"},
        {"tel:5551234", "tel", "", {}, "5551234", {}, {}},
        {"mailto:help@example.com?subject=Hi", "mailto", "", {}, "help@example.com", "subject=Hi", {}},
        {"file:///tmp/a.txt", "file", "", {}, "/tmp/a.txt", {}, {}},
        {"goquillmoret://", "goquillmoret", "", {}, "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        // ASSERT leaves the whole test here, because the checks below dereference the optional.
        ASSERT_TRUE(url.has_value());
        // The original text must survive unchanged, even where scheme() answers in lower case.
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RejectsTextThatIsNoAbsoluteURL) {
    const char* cases[] = {
        "",
        "/v1/client/mobilestate",      // relative
        "client/mobilestate?x=1",      // relative
        "not a url",                   // no scheme
        "1https://example.com/",       // a scheme starts with a letter
        "https://exa mple.com/",       // space
        "https://example.com/a b",     // space
        "tel:555 1234",                // space in an opaque URL
        "https://example.com/{guid}",  // characters a URL cannot carry unescaped
        "https://example.com/?q=a|b",  //
        "https://example.com/%zz",     // a '%' that escapes nothing
        "https://example.com/100%",    //
        "https://example.com:99999/",  // port out of range
        "https://[::1/",               // unclosed IPv6 literal
        "https://bücher.example/",     // raw non-ASCII
    };
    // EXPECT lets the loop go on, so one run shows every text that was wrongly accepted.
    for (const char* text : cases) {
        EXPECT_FALSE(URL::parse(text).has_value()) << text;
    }
}

// Items is a list, not a map, because order and repeated names count: "a=1&a=2" must give two
// entries. The optional value separates "flag" (no '=') from "empty=" (an empty text).
TEST(URL, QueryItemsAreDecodedInOrder) {
    using Items = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Splitting comes before decoding: "abc%26def%3D1" stays one value, "abc&def=1", instead of
    // breaking at the decoded '&'. A literal '+' is not a space, so "x%20y%2Bz+w" becomes "x
    // y+z+w". Names are decoded too, which turns "%6Eame" into "name".
    const std::pair<std::string, Items> cases[] = {
        {"https://x.example/?a=1&flag&empty=&sp=x%20y%2Bz+w&%6Eame=v",
         {{"a", "1"}, {"flag", std::nullopt}, {"empty", ""}, {"sp", "x y+z+w"}, {"name", "v"}}},
        {"https://x.example/?referredBy=abc%26def%3D1", {{"referredBy", "abc&def=1"}}},
        {"https://x.example/?a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"https://x.example/?k=a=b", {{"k", "a=b"}}},  // only the first '=' separates
        {"https://x.example/?", {}},
        {"https://x.example/", {}},
        {"https://x.example/#a=1", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto url = URL::parse(text);
        ASSERT_TRUE(url.has_value());
        Items items;
        for (const auto& item : url->queryItems()) items.emplace_back(item.name, item.value);
        EXPECT_EQ(items, expected);
    }
}

TEST(URL, LoopbackHosts) {
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost:8080/", true},
        {"http://LocalHost/", true},
        {"http://127.0.0.1:1/", true},
        {"http://127.200.3.4/", true},
        {"http://[::1]:9/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://[::2]/", false},
        {"http://localhost.example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"https://example.com/", false},
        {"tel:127.0.0.1", false},
    };
    for (const auto& [text, loopback] : cases) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->isLoopback(), loopback) << text;
    }
}

TEST(URL, PercentEncodingKeepsOnlyUnreservedCharacters) {
    // Text is encoded byte by byte, so the two UTF-8 bytes C3 A9 become "%C3%A9". Reserved
    // characters such as '&', '=' and '#' are encoded as well, since they would otherwise end the
    // value or the query.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"https://x/?y#z", "https%3A%2F%2Fx%2F%3Fy%23z"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(foundation::URL::percentEncode(text), encoded) << text;
        // The round trip proves that the encoding fits the decoder: what goes in as a query value
        // must come out of queryItems() unchanged, the empty text included.
        const auto url = foundation::URL::parse("https://h/?v=" + encoded);
        ASSERT_TRUE(url);
        ASSERT_EQ(url->queryItems().size(), 1u) << "an encoded value stays one query item";
        EXPECT_EQ(url->queryItems()[0].value, text);
    }
}

// setValue takes the value first and the field name second.
TEST(URLRequest, SetValueReplacesInPlaceAndLookupIgnoresCase) {
    foundation::URLRequest request(*URL::parse("https://api.example.com/v1/login"));
    request.setValue("application/json", "Content-Type");
    request.setValue("1.0", "X-QM-AppVersion");
    request.setValue("token-1", "Authorization");
    request.setValue("text/plain", "content-type");  // same field, other spelling: replaced where it stands
    request.setValue("", "Authorization");           // an empty value is still a value

    // The replaced field keeps the name it was first given, "Content-Type", and takes only the new
    // value.
    const foundation::HeaderFields expected = {
        {"Content-Type", "text/plain"}, {"X-QM-AppVersion", "1.0"}, {"Authorization", ""}};
    EXPECT_EQ(request.allHTTPHeaderFields(), expected);
    EXPECT_EQ(request.value("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(request.value("authorization"), "");
    EXPECT_EQ(request.value("X-QM-Model"), std::nullopt);
}

TEST(HTTPURLResponse, ValueIsTheFirstFieldOfThatNameInAnyCase) {
    // Two fields differ only in the case of their name, as servers may send several cookies. The
    // lookup has to settle on the earlier one, "a=1".
    foundation::HTTPURLResponse response{
        *URL::parse("https://api.example.com/"),
        200,
        {{"Set-Cookie", "a=1"}, {"content-type", "text/html"}, {"set-cookie", "b=2"}}};
    EXPECT_EQ(response.value("Content-Type"), "text/html");
    EXPECT_EQ(response.value("SET-COOKIE"), "a=1");
    EXPECT_EQ(response.value("Location"), std::nullopt);
}

}  // namespace
