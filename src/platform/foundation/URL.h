#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foundation {

// An absolute URL parsed from text (RFC 3986, through libcurl's URL parser). Components are kept
// as they appear in the text (percent-encoded); queryItems() decodes the query. Text with
// characters a URL cannot carry unescaped (spaces, braces, "|", non-ASCII, a stray "%") does not
// parse. URLs without a host ("tel:5551234", "mailto:a@b.example") parse with an empty host and
// everything before the query as the path.
class URL {
public:
    // Nothing when the text is not an absolute URL with a scheme.
    static std::optional<URL> parse(const std::string& text);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }  // lower-case
    // May be empty (e.g. "mailto:"). Without the brackets of an IPv6 literal; an IPv4 address in
    // a short form ("127.1") comes back in full ("127.0.0.1").
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::string& path() const { return path_; }  // "" when the URL has none
    std::optional<std::string> query() const { return query_; }
    std::optional<std::string> fragment() const { return fragment_; }

    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // absent for "?flag", empty for "?flag="
    };
    // The query's items in order, names and values percent-decoded ('+' stays '+').
    std::vector<QueryItem> queryItems() const;

    // True when the host is a loopback address: "localhost", 127.0.0.0/8 or [::1].
    bool isLoopback() const;

    // `text` with every byte but the RFC 3986 unreserved characters (letters, digits, "-", ".",
    // "_", "~") percent-encoded, so it stays one query value or path segment.
    static std::string percentEncode(const std::string& text);

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    std::string text_, scheme_, host_, path_;
    std::optional<int> port_;
    std::optional<std::string> query_, fragment_;
};

}  // namespace foundation
