#include "platform/foundation/URL.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace foundation {
namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// RFC 3986 allows only these characters, plus "%" followed by two hex digits. libcurl's parser
// is lenient about a few of them (braces, "|", "^", a "%" that encodes nothing), so the text is
// checked here first: a URL with such characters must be escaped by whoever builds it.
bool hasOnlyURLCharacters(std::string_view text) {
    static constexpr std::string_view kAllowed =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (kAllowed.find(text[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The scheme's length when the text starts with "scheme:", else 0.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return i;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct CurlURLDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

std::optional<std::string> curlPart(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

std::string percentDecode(std::string_view text) {
    if (text.empty()) return {};  // a length of 0 would make libcurl read up to a NUL
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (decoded == nullptr) return std::string(text);
    std::string out(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return out;
}

}  // namespace

std::optional<URL> URL::parse(const std::string& text) {
    const std::size_t schemeEnd = schemeLength(text);
    if (schemeEnd == 0 || !hasOnlyURLCharacters(text)) return std::nullopt;

    URL url;
    url.text_ = text;
    url.scheme_ = lowercase(std::string_view(text).substr(0, schemeEnd));
    const std::string_view rest = std::string_view(text).substr(schemeEnd + 1);

    // Query and fragment are split the same way in both forms below: the first '#' starts the
    // fragment, and the first '?' before it starts the query.
    const std::size_t hash = rest.find('#');
    const std::string_view beforeFragment = rest.substr(0, hash);
    const std::size_t question = beforeFragment.find('?');
    if (hash != std::string_view::npos) url.fragment_ = std::string(rest.substr(hash + 1));
    if (question != std::string_view::npos) url.query_ = std::string(beforeFragment.substr(question + 1));

    const bool hasAuthority = rest.substr(0, 2) == "//";
    const std::string_view afterSlashes = hasAuthority ? rest.substr(2) : std::string_view();
    const std::size_t authorityEnd = afterSlashes.find_first_of("/?#");
    if (!hasAuthority || authorityEnd == 0 || afterSlashes.empty()) {
        // No host ("tel:5551234", "mailto:a@b.example", "file:///tmp/x"): everything up to the
        // query is the path. libcurl parses only URLs with a host (and reads "x:///p" as host
        // "p"), and there is nothing more to check.
        const std::string_view pathAndQuery = hasAuthority ? beforeFragment.substr(2) : beforeFragment;
        url.path_ = std::string(pathAndQuery.substr(0, pathAndQuery.find('?')));
        return url;
    }

    CurlURL handle(curl_url());
    if (!handle) return std::nullopt;
    // Keep the path as written ("/a/../b" stays) and accept schemes libcurl cannot fetch, such as
    // the app's own "goquillmoret://home".
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return std::nullopt;

    std::string host = curlPart(handle.get(), CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    url.host_ = std::move(host);
    if (auto port = curlPart(handle.get(), CURLUPART_PORT)) url.port_ = std::stoi(*port);

    // libcurl reports "/" for "https://host" and "https://host?x"; the text tells them apart from
    // "https://host/".
    if (authorityEnd != std::string_view::npos && afterSlashes[authorityEnd] == '/') {
        url.path_ = curlPart(handle.get(), CURLUPART_PATH).value_or("");
    }
    return url;
}

std::vector<URL::QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_ || query_->empty()) return items;
    std::string_view query = *query_;
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        QueryItem entry{percentDecode(item.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) entry.value = percentDecode(item.substr(equals + 1));
        items.push_back(std::move(entry));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

bool URL::isLoopback() const {
    if (host_.empty()) return false;
    std::string host = lowercase(host_);
    if (host.back() == '.') host.pop_back();
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

std::string URL::percentEncode(const std::string& text) {
    if (text.empty()) return text;
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
    if (!escaped) throw std::bad_alloc();
    return escaped.get();
}

}  // namespace foundation
