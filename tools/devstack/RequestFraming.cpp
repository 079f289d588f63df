/*
 * Stands between a connection and the HTTP library as a stream that hands on one checked request
 * at a time. readHead() checks the head and puts it in pending_; read() serves pending_ first and
 * then the body, with body_ telling what comes next on the wire and left_ how many bytes of it
 * remain. A chunked body goes round chunkSize, chunkData and chunkEnd until a chunk of size 0.
 * After the answer, finishRequest() tells whether readHead() may be called again. A refusal or a
 * broken body sets body_ to failed, and read() then returns -1.
 */
#include "RequestFraming.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace devstack {

namespace {

// The ranges are spelled out, so the answer does not depend on the locale.
bool isTchar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Empty text is no token, and neither is one with a space: parseField() thereby refuses ": x",
// "Host : x" and a folded line, which starts with a space.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTchar(c); });
}

// A byte a field value may hold: visible ASCII, bytes past it, space and tab; never a control.
bool isFieldByte(unsigned char c) { return c == ' ' || c == '\t' || (c >= 0x21 && c != 0x7f); }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both views point into the parsed line and go stale when the next line is read into it;
// readHead() copies the values it needs.
struct Field {
    std::string_view name;
    std::string_view value;
};

// name ":" OWS value OWS, with no space before the colon and no line folded onto the one before.
bool parseField(std::string_view line, Field& field) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
    if (!std::all_of(line.begin() + colon + 1, line.end(), [](char c) { return isFieldByte(c); })) return false;
    auto value = line.substr(colon + 1);
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
    field = {line.substr(0, colon), value};
    return true;
}

// After the size: *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ).
bool chunkExtensionsSound(std::string_view rest) {
    // `;a=1;b="x;y"` is sound; `junk` and `;=1` are not.
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < rest.size() && isSpace(rest[at])) ++at;
    };
    auto token = [&] {
        const size_t start = at;
        while (at < rest.size() && isTchar(static_cast<unsigned char>(rest[at]))) ++at;
        return at > start;
    };
    for (;;) {
        skipSpace();
        if (at == rest.size()) return true;
        if (rest[at] != ';') return false;
        ++at;
        skipSpace();
        if (!token()) return false;
        skipSpace();
        if (at == rest.size() || rest[at] != '=') continue;
        ++at;
        skipSpace();
        if (at < rest.size() && rest[at] == '"') {
            // Inside the quotes ";" and "=" are plain content, and a backslash takes the next byte
            // with it, so `\"` does not end the string. The loop stops on the closing quote, which
            // is stepped over after it.
            for (++at;; ++at) {
                if (at >= rest.size()) return false;
                const auto c = static_cast<unsigned char>(rest[at]);
                if (c == '"') break;
                if (c == '\\') {
                    if (++at >= rest.size() || !isFieldByte(static_cast<unsigned char>(rest[at]))) return false;
                } else if (!isFieldByte(c)) {
                    return false;
                }
            }
            ++at;
        } else if (!token()) {
            return false;
        }
    }
}

const char* reason(int status) {
    switch (status) {
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 505: return "HTTP Version Not Supported";
        default: return "Bad Request";
    }
}

}  // namespace

// Reads up to and including CRLF; `line` gets what is before it. A lone CR or LF is malformed.
RequestFraming::Line RequestFraming::readLine(std::string& line, std::size_t limit) {
    line.clear();
    for (bool cr = false;;) {
        char c;
        // Read byte by byte, so that nothing past the line is taken from the connection: what
        // follows may be body bytes that read() or finishRequest() must still find there.
        if (connection_.read(&c, 1) != 1) return Line::end;
        if (cr) return c == '\n' ? Line::ok : Line::malformed;
        if (c == '\r') {
            cr = true;
            continue;
        }
        if (c == '\n') return Line::malformed;
        // The limit leaves out CR LF: of 8192 bytes allowed, 8190 may be text. A line of exactly
        // that length passes, since its CR is handled above this test.
        if (line.size() == limit) return Line::tooLong;
        line.push_back(c);
    }
}

RequestFraming::Head RequestFraming::refuse(int status, const char* message) {
    refusalStatus_ = status;
    refusalMessage_ = message;
    // Makes read() fail and finishRequest() answer false, so the rest of the connection is never
    // taken for a request.
    body_ = Body::failed;
    return Head::refused;
}

RequestFraming::Head RequestFraming::readHead() {
    pending_.clear();
    pendingAt_ = 0;
    body_ = Body::none;
    left_ = 0;
    fieldLines_ = 0;
    head_ = false;
    refusalStatus_ = 0;

    // What is before a line's CR LF.
    constexpr std::size_t kRequestLineBytes = kMaxRequestLineBytes - 2;
    constexpr std::size_t kFieldLineBytes = kMaxFieldLineBytes - 2;
    std::string line;
    auto read = readLine(line, kRequestLineBytes);
    // A second empty line is not passed over: it has no spaces and is refused below with 400.
    if (read == Line::ok && line.empty()) read = readLine(line, kRequestLineBytes);  // one empty line is passed over
    if (read == Line::end) return Head::end;
    if (read == Line::tooLong) return refuse(414, "the request line is too long");
    if (read == Line::malformed) return refuse(400, "the request line cannot be read");

    const std::string_view requestLine(line);
    const auto first = requestLine.find(' ');
    const auto second = first == std::string_view::npos ? first : requestLine.find(' ', first + 1);
    // Exactly two spaces are allowed: "GET /a HTTP/1.1" passes, "GET /a b HTTP/1.1" does not.
    if (second == std::string_view::npos || requestLine.find(' ', second + 1) != std::string_view::npos)
        return refuse(400, "the request line cannot be read");
    const auto method = requestLine.substr(0, first);
    const auto target = requestLine.substr(first + 1, second - first - 1);
    const auto version = requestLine.substr(second + 1);
    head_ = method == "HEAD";  // its answer, a refusal too, has no body
    if (!isToken(method)) return refuse(400, "the request line cannot be read");
    // A path and a query of visible characters; a fragment is the client's own and is never sent.
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; }))
        return refuse(400, "the request target cannot be read");
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool versionShape = version.size() == 8 && version.substr(0, 5) == "HTTP/" && digit(version[5]) &&
                              version[6] == '.' && digit(version[7]);
    if (!versionShape) return refuse(400, "the request line cannot be read");
    // "HTTP/2.0" has the right shape and gets 505; "HTTP/2" has not and got 400 above.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(505, "only HTTP/1.1 is served");
    static constexpr std::array<std::string_view, 7> kMethods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
        return refuse(501, "the method is not served here");

    std::string head = line + "\r\n";
    headBytes_ = head.size();
    std::size_t lengths = 0, codings = 0;
    std::string length, coding;
    for (;;) {
        read = readLine(line, kFieldLineBytes);
        if (read == Line::end) return Head::end;
        if (read == Line::tooLong) return refuse(431, "a header line is too long");
        if (read == Line::malformed) return refuse(400, "a header line cannot be read");
        if (line.empty()) break;
        headBytes_ += line.size() + 2;
        if (++fieldLines_ > kMaxFieldLines) return refuse(431, "too many header lines");
        if (headBytes_ > kMaxHeadBytes) return refuse(431, "the header lines are too large");
        Field field;
        if (!parseField(line, field)) return refuse(400, "a header line cannot be read");
        if (sameText(field.name, "Content-Length")) {
            ++lengths;
            // Only the last value is kept; the count is what refuses a repeated field later, even
            // when both values agree.
            length = field.value;
        } else if (sameText(field.name, "Transfer-Encoding")) {
            ++codings;
            coding = field.value;
        }
        head += line + "\r\n";
    }
    head += "\r\n";

    // A body's end is told by one thing only: a length and a transfer coding together are how one
    // request is smuggled inside another, whichever of the two a server believes.
    if (codings > 0) {
        if (lengths > 0) return refuse(400, "a body with both a length and a transfer coding");
        if (codings > 1 || !sameText(coding, "chunked")) return refuse(501, "only the chunked transfer coding is taken");
        body_ = Body::chunkSize;
    } else if (lengths > 0) {
        // Eighteen digits stay below 2^64, so stoull cannot overflow or throw. Signs, spaces and
        // lists such as "5, 5" fail the digit test.
        const bool digits = !length.empty() && length.size() <= 18 &&
                            std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || lengths > 1) return refuse(400, "the body's length cannot be read");
        left_ = std::stoull(length);
        if (left_ > maxBodyBytes_) return refuse(413, "the body is too large");
        body_ = left_ > 0 ? Body::length : Body::none;
    }
    // Filled only here, after the last check, so no part of a refused head reaches the library.
    pending_ = std::move(head);
    return Head::ready;
}

void RequestFraming::sendRefusal() {
    // The message goes into the JSON unescaped, so texts given to refuse() must hold no quote,
    // backslash or control character.
    const std::string body = R"({"error":")" + refusalMessage_ + "\"}";
    // The longest head, the one for 431, takes 119 characters and the ending null; a longer reason
    // or another header needs a larger buffer.
    char status[128];
    std::snprintf(status, sizeof status,
                  "HTTP/1.1 %d %s\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n\r\n",
                  refusalStatus_, reason(refusalStatus_), body.size());
    std::string answer = status;
    // For HEAD, Content-Length still gives the size of the body that is left out.
    if (!head_) answer += body;
    for (size_t at = 0; at < answer.size();) {
        const ssize_t n = connection_.write(answer.data() + at, answer.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

bool RequestFraming::finishRequest() {
    pending_.clear();
    pendingAt_ = 0;
    // A chunked body that was read to its end is also at `none` here, so its connection can be
    // used again.
    if (body_ == Body::none) return true;
    if (body_ != Body::length) return false;  // a chunked body that was left, or one that failed
    std::array<char, 4096> scrap;
    while (left_ > 0) {
        // Bounded by left_, so the drain stops at the body's end and leaves the next request's
        // bytes alone.
        const ssize_t n = connection_.read(scrap.data(), std::min(scrap.size(), left_));
        if (n <= 0) return false;
        left_ -= static_cast<size_t>(n);
    }
    body_ = Body::none;
    return true;
}

bool RequestFraming::is_readable() const {
    // True as well where read() answers without waiting: bytes in hand, the end of the request, or
    // a failure.
    return pendingAt_ < pending_.size() || body_ == Body::none || body_ == Body::failed || connection_.is_readable();
}

ssize_t RequestFraming::read(char* ptr, size_t size) {
    // The size and end steps of a chunk only fill pending_, so the loop goes round again to hand
    // that out. "5;x=1", CR LF, "hello", CR LF comes out over several calls as "5" CR LF, "hello",
    // CR LF.
    for (;;) {
        if (pendingAt_ < pending_.size()) {
            const size_t count = std::min(size, pending_.size() - pendingAt_);
            std::copy_n(pending_.data() + pendingAt_, count, ptr);
            pendingAt_ += count;
            return static_cast<ssize_t>(count);
        }
        pending_.clear();
        pendingAt_ = 0;
        switch (body_) {
            case Body::none: return 0;  // the request ends here: what follows is the next one's
            case Body::failed: return -1;
            case Body::length:
            case Body::chunkData: {
                const ssize_t n = connection_.read(ptr, std::min(size, left_));
                // Bytes are still owed here, so even an orderly end of the connection is a
                // failure, not the end of the body.
                if (n <= 0) {
                    body_ = Body::failed;
                    return -1;
                }
                left_ -= static_cast<size_t>(n);
                if (left_ == 0) body_ = body_ == Body::length ? Body::none : Body::chunkEnd;
                return n;
            }
            case Body::chunkEnd: {
                std::string line;
                // With a limit of 0, only CR LF may follow the chunk's data; any other byte fails
                // the body.
                if (readLine(line, 0) != Line::ok) {
                    body_ = Body::failed;
                    return -1;
                }
                pending_ = "\r\n";
                body_ = Body::chunkSize;
                break;
            }
            case Body::chunkSize:
                if (!nextChunk()) {
                    body_ = Body::failed;
                    return -1;
                }
                break;
        }
    }
}

// chunk-size [ chunk-ext ] CRLF; after the last chunk (size 0), the trailer fields and an empty line.
bool RequestFraming::nextChunk() {
    constexpr std::size_t kChunkLineBytes = 4096;
    std::string line;
    if (readLine(line, kChunkLineBytes) != Line::ok) return false;
    std::size_t digits = 0;
    std::size_t size = 0;
    for (int value; digits < line.size() && (value = hexValue(line[digits])) >= 0; ++digits) {
        // Tested before the multiplication: a size of at most 2^40 grows to at most 2^44 + 15,
        // which a 64-bit size_t holds. "1a" gives 1, then 1 * 16 + 10 = 26.
        if (size > (std::size_t{1} << 40)) return false;  // far past any body's bound
        size = size * 16 + static_cast<std::size_t>(value);
    }
    if (digits == 0 || !chunkExtensionsSound(std::string_view(line).substr(digits))) return false;
    // Any run of zeros counts as the last chunk, so "000" is handed on as "0".
    if (size == 0) {
        if (!readTrailer()) return false;
        pending_ = "0\r\n\r\n";
        // Set while pending_ still holds the last chunk; read() serves pending_ before it looks at
        // body_, so the library gets it first.
        body_ = Body::none;
        return true;
    }
    char sizeLine[32];
    // The size is written afresh, without leading zeros or extensions: "001A;x=1" becomes "1a".
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
    pending_ = sizeLine;
    left_ = size;
    body_ = Body::chunkData;
    return true;
}

// Trailer fields are read as header lines are, within what is left of the head's bounds, and dropped.
bool RequestFraming::readTrailer() {
    std::string line;
    for (;;) {
        if (readLine(line, kMaxFieldLineBytes - 2) != Line::ok) return false;
        if (line.empty()) return true;
        // The counts carry on from readHead(): after a head with 90 header lines, the trailer may
        // have 10.
        headBytes_ += line.size() + 2;
        Field field;
        if (++fieldLines_ > kMaxFieldLines || headBytes_ > kMaxHeadBytes || !parseField(line, field)) return false;
    }
}

}  // namespace devstack
