/*
 * Computes and checks AWS Signature Version 4 request signatures with OpenSSL's SHA-256 and HMAC.
 * Signing and verifying share one path: canonicalRequest() lays the request out as text, and
 * signatureOf() hashes that text and signs it with a key derived from the secret. sign() feeds it
 * values of its own, while verify() first takes the "Authorization" header apart, refuses whatever
 * does not fit, and then recomputes the signature from the received request. Nothing is kept
 * between calls. Any change to the canonical text must therefore still agree with what outside
 * signers produce, not just with sign().
 */
#include "RequestSignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <httplib.h>

#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace devstack {

namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";

// Lower-case digits matter: the result goes into signed text and is compared byte for byte with
// the signature received.
std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

// Returns the 32 raw bytes, not hex, because each result serves as the key of the next step. They
// may contain zero bytes, so the string is built with its length.
std::string hmac(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// UTC with fractions of a second dropped, always in the 16-character shape that parseAmzDate()
// accepts for four-digit years.
std::string amzDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// "20260101T120000Z" exactly, or nothing.
std::optional<std::chrono::system_clock::time_point> parseAmzDate(const std::string& text) {
    // The length is tested first, so the fixed positions read after it exist.
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
    // With digits alone left, std::stoi below cannot throw, nor take a sign or a blank as part of
    // a number.
    for (size_t i = 0; i < 15; ++i) {
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    }
    auto number = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0: "20260101T120000Z" gives year 126, month
    // 0, day 1, hour 12.
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(4, 2) - 1;
    parts.tm_mday = number(6, 2);
    parts.tm_hour = number(9, 2);
    parts.tm_min = number(11, 2);
    parts.tm_sec = number(13, 2);
    // Each field in its range, and a year the clock can hold (its nanoseconds end in 2262): a date
    // from outside is never normalised into another, nor multiplied past the clock's range.
    if (parts.tm_year < 70 || parts.tm_year > 200 || parts.tm_mon > 11 || parts.tm_mon < 0 || parts.tm_mday < 1 ||
        parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, matching gmtime_r in amzDate(); mktime would shift them by
    // the local time zone.
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

// The path as the signer escapes it: everything but unreserved characters and "/" as %XX.
std::string escapedPath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte above 0x7F indexes the digits correctly: 0xC3 becomes "%C3", where
    // a negative char would index outside the table.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', digits[c >> 4], digits[c & 0xF]};
        }
    }
    return out;
}

// A header value as it is signed: runs of white space made one space, none at either end.
std::string canonicalValue(std::string_view value) {
    std::string out;
    bool space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A gap is only remembered, and written once another character follows. Leading blanks
            // find `out` empty and trailing ones are never followed, so "  a \t b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Empty parts are kept: "a;;b" gives three, and an empty text gives one empty part. verify()
// relies on this to refuse a header list with an empty name.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// What the caller claims, not yet checked against anything. The header list is kept both split, to
// look the headers up, and as text, because that exact text is part of what was signed.
struct Authorization {
    std::string keyId;
    std::string day;  // the scope's date
    std::string region;
    std::string service;
    std::vector<std::string> signedHeaders;
    std::string signedHeaderList;
    std::string signature;
};

// "AWS4-HMAC-SHA256 Credential=<key>/<day>/<region>/<service>/aws4_request, SignedHeaders=a;b,
// Signature=<hex>", each part once.
std::optional<Authorization> parseAuthorization(std::string_view text) {
    if (text.substr(0, kAlgorithm.size()) != kAlgorithm || text.size() == kAlgorithm.size() ||
        text[kAlgorithm.size()] != ' ')
        return std::nullopt;
    Authorization result;
    bool credential = false, headers = false, signature = false;
    for (auto part : split(text.substr(kAlgorithm.size() + 1), ',')) {
        // Trims the blank that follows each comma, so that the name compares equal.
        auto value = canonicalValue(part);
        auto equals = value.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const auto name = value.substr(0, equals);
        value.erase(0, equals + 1);
        if (name == "Credential" && !credential) {
            auto scope = split(value, '/');
            // Exactly five parts, so a key id that itself contains "/" is refused.
            if (scope.size() != 5 || scope[4] != "aws4_request") return std::nullopt;
            result.keyId = scope[0];
            result.day = scope[1];
            result.region = scope[2];
            result.service = scope[3];
            credential = true;
        } else if (name == "SignedHeaders" && !headers) {
            result.signedHeaderList = value;
            result.signedHeaders = split(value, ';');
            headers = true;
        } else if (name == "Signature" && !signature) {
            result.signature = value;
            signature = true;
        } else {
            // Unknown names end here, and so does a second copy of a known one, since its flag is
            // already set.
            return std::nullopt;
        }
    }
    if (!credential || !headers || !signature) return std::nullopt;
    return result;
}

std::string signatureOf(const std::string& secret, const std::string& datetime, const std::string& canonicalRequest) {
    const auto day = datetime.substr(0, 8);
    const auto scope = day + "/" + RequestSignature::kRegion + "/" + RequestSignature::kService + "/aws4_request";
    const auto stringToSign =
        std::string(kAlgorithm) + "\n" + datetime + "\n" + scope + "\n" + sha256Hex(canonicalRequest);
    // Each HMAC is keyed with the one before, in the fixed order day, region, service, terminator.
    // The key thus holds for one day and one scope, such as "20260101/local/lambda/aws4_request".
    auto key = hmac("AWS4" + secret, day);
    key = hmac(key, RequestSignature::kRegion);
    key = hmac(key, RequestSignature::kService);
    key = hmac(key, "aws4_request");
    const auto mac = hmac(key, stringToSign);
    return hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

// Method, escaped path, empty query, the named headers with their values, their list, body hash.
std::string canonicalRequest(const std::string& method, const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& headers,
                             const std::string& headerList, const std::string& body) {
    // The second line break leaves an empty line where the query would stand.
    std::string text = method + "\n" + escapedPath(path) + "\n\n";
    for (const auto& [name, value] : headers) text += name + ":" + canonicalValue(value) + "\n";
    return text + "\n" + headerList + "\n" + sha256Hex(body);
}

}  // namespace

bool RequestSignature::verify(const httplib::Request& request, std::chrono::system_clock::time_point now) const {
    // Without a configured key id and secret nothing verifies, so an empty secret can never serve
    // as a signing key.
    if (keyId.empty() || secret.empty() || request.get_header_value_count("Authorization") != 1) return false;
    // The emulator's calls have no query; a signed one would need its canonical form.
    if (!request.params.empty()) return false;
    auto authorization = parseAuthorization(request.get_header_value("Authorization"));
    if (!authorization || authorization->keyId != keyId || authorization->region != kRegion ||
        authorization->service != kService)
        return false;

    std::vector<std::pair<std::string, std::string>> headers;
    bool host = false, date = false;
    for (const auto& name : authorization->signedHeaders) {
        // A header that is missing or repeated is refused, as it would be unclear which value was
        // signed.
        if (name.empty() || request.get_header_value_count(name) != 1) return false;
        host = host || name == "host";
        date = date || name == "x-amz-date";
        headers.emplace_back(name, request.get_header_value(name));
    }
    if (!host || !date) return false;
    const auto datetime = request.get_header_value("X-Amz-Date");
    const auto signedAt = parseAmzDate(datetime);
    if (!signedAt || datetime.substr(0, 8) != authorization->day) return false;
    // Both limits are included: at 12:00:00, signing times from 11:45:00 to 12:15:00 pass.
    if (*signedAt > now + kClockSkew || *signedAt < now - kClockSkew) return false;

    const auto expected = signatureOf(
        secret, datetime,
        canonicalRequest(request.method, request.path, headers, authorization->signedHeaderList, request.body));
    // CRYPTO_memcmp reads the given length from both sides, so the sizes must match first. Its
    // running time does not depend on where the bytes differ.
    return authorization->signature.size() == expected.size() &&
           CRYPTO_memcmp(authorization->signature.data(), expected.data(), expected.size()) == 0;
}

RequestSignature::Signed RequestSignature::sign(const std::string& method, const std::string& path,
                                                const std::string& host, const std::string& body,
                                                std::chrono::system_clock::time_point now) const {
    Signed result;
    result.amzDate = amzDate(now);
    // Same names and order as the pairs passed below; verify() rebuilds the header lines in the
    // order of this list.
    const std::string headerList = "host;x-amz-date";
    const auto signature = signatureOf(
        secret, result.amzDate, canonicalRequest(method, path, {{"host", host}, {"x-amz-date", result.amzDate}}, headerList, body));
    result.authorization = std::string(kAlgorithm) + " Credential=" + keyId + "/" + result.amzDate.substr(0, 8) + "/" +
                           kRegion + "/" + kService + "/aws4_request, SignedHeaders=" + headerList +
                           ", Signature=" + signature;
    return result;
}

}  // namespace devstack
