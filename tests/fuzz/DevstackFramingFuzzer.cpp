// The stack's request reading held against a small model of how HTTP/1.1 frames requests. The input
// is what a client sends on one connection. The model reads it request by request, as the standard
// frames them with the stack's bounds; the server's answers, read back, must agree: each request the
// model reads whole is answered once, in order, by its route (which echoes the method, the target
// and the body it was handed); a request the model refuses is answered once with a refusal that says
// the connection ends; nothing is answered after a refusal, and nothing for a request whose head the
// input cuts short. Headers whose meaning the library weighs on its own (Connection, Expect, Range,
// content types and codings) end the comparison at that request: only "nothing after a refusal" is
// held past them.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzEnvironment.h"
#include "MemoryStream.h"
#include "RequestFraming.h"
#include "StackServer.h"

namespace {

using devstack::RequestFraming;
using devstack::StackServer;

constexpr int kRequestsPerConnection = 6;

struct Expected {
    enum Kind { answered, refused, cut, uncertain } kind;
    bool head = false;  // an answer to HEAD has no body
    bool last = false;  // nothing is answered after it
    std::string echo;
};

const std::string_view kTchars = "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool allOf(std::string_view text, bool (*allowed)(unsigned char)) {
    for (unsigned char c : text)
        if (!allowed(c)) return false;
    return true;
}

bool valueByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }
bool targetByte(unsigned char c) { return c >= 0x21 && c <= 0x7e && c != '#'; }

struct Header {
    std::string name;  // lower case
    std::string value;
};

std::optional<Header> fieldLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || line.substr(0, colon).find_first_not_of(kTchars) != std::string_view::npos ||
        !allOf(line.substr(colon + 1), valueByte))
        return std::nullopt;
    return Header{lower(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))};
}

// ";" name [ "=" ( token / quoted-string ) ], each part with optional blanks around it, any number.
bool extensions(std::string_view rest) {
    auto skip = [&] { rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t"))); };
    auto token = [&] {
        const auto end = std::min(rest.size(), rest.find_first_not_of(kTchars));
        rest.remove_prefix(end);
        return end > 0;
    };
    for (skip(); !rest.empty(); skip()) {
        if (rest.front() != ';') return false;
        rest.remove_prefix(1);
        skip();
        if (!token()) return false;
        skip();
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        skip();
        if (rest.empty() || rest.front() != '"') {
            if (!token()) return false;
            continue;
        }
        size_t at = 1;
        for (; at < rest.size() && rest[at] != '"'; ++at) {
            if (rest[at] == '\\') ++at;  // a quoted pair
            if (at >= rest.size() || !valueByte(static_cast<unsigned char>(rest[at]))) return false;
        }
        if (at >= rest.size()) return false;
        rest.remove_prefix(at + 1);
    }
    return true;
}

class Model {
public:
    explicit Model(std::string_view in) : in_(in) {}

    std::vector<Expected> run() {
        std::vector<Expected> out;
        while (static_cast<int>(out.size()) < kRequestsPerConnection && at_ < in_.size()) {
            out.push_back(next());
            out.back().last = out.back().last || static_cast<int>(out.size()) == kRequestsPerConnection;
            if (out.back().kind != Expected::answered || out.back().last) break;
        }
        return out;
    }

private:
    enum class Line { ok, cut, bad };

    // The line at the reading point, ended by CR LF; more than `most` bytes before its end are bad
    // as soon as they are there, whether or not the input ends before the line does.
    Line line(std::string_view& text, size_t most) {
        const auto end = in_.find_first_of("\r\n", at_);
        const size_t length = (end == std::string_view::npos ? in_.size() : end) - at_;
        if (length > most) return Line::bad;
        if (end == std::string_view::npos) return Line::cut;
        if (in_[end] == '\n') return Line::bad;
        if (end + 1 == in_.size()) return Line::cut;
        if (in_[end + 1] != '\n') return Line::bad;
        text = in_.substr(at_, length);
        at_ = end + 2;
        return Line::ok;
    }

    Expected refused() const {
        Expected refusal{Expected::refused};
        refusal.head = head_;
        return refusal;
    }

    // An answer the model cannot foretell is still read as the answer to a HEAD where it is one:
    // it has no body whatever its length says.
    Expected uncertain() const {
        Expected answer{Expected::uncertain};
        answer.head = head_;
        return answer;
    }

    // The library refuses a target of more than a path and a query between "?"s (empty pieces
    // aside): a further "?" in the query. It reads the target once the whole head has come.
    static bool libraryRefuses(std::string_view target) {
        size_t pieces = 0;
        for (size_t from = 0; from <= target.size();) {
            const auto to = std::min(target.size(), target.find('?', from));
            pieces += to > from;
            from = to + 1;
        }
        return pieces > 2;
    }

    Expected next() {
        head_ = false;
        std::string_view requestLine;
        auto read = line(requestLine, RequestFraming::kMaxRequestLineBytes - 2);
        if (read == Line::ok && requestLine.empty()) read = line(requestLine, RequestFraming::kMaxRequestLineBytes - 2);
        if (read != Line::ok) return read == Line::cut ? Expected{Expected::cut} : refused();
        // method SP target SP version, single spaces
        const auto s1 = requestLine.find(' ');
        const auto s2 = requestLine.find(' ', s1 == std::string_view::npos ? requestLine.size() : s1 + 1);
        if (s2 == std::string_view::npos || requestLine.find(' ', s2 + 1) != std::string_view::npos) return refused();
        const std::string method(requestLine.substr(0, s1));
        const std::string target(requestLine.substr(s1 + 1, s2 - s1 - 1));
        const std::string version(requestLine.substr(s2 + 1));
        head_ = method == "HEAD";
        const std::vector<std::string> methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
        if (std::find(methods.begin(), methods.end(), method) == methods.end()) return refused();
        if (target.empty() || target[0] != '/' ||
            !allOf(target, targetByte))
            return refused();
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused();

        std::vector<Header> headers;
        size_t headBytes = requestLine.size() + 2;
        for (;;) {
            std::string_view text;
            read = line(text, RequestFraming::kMaxFieldLineBytes - 2);
            if (read != Line::ok) return read == Line::cut ? Expected{Expected::cut} : refused();
            if (text.empty()) break;
            headBytes += text.size() + 2;
            auto header = fieldLine(text);
            if (!header || headers.size() + 1 > RequestFraming::kMaxFieldLines || headBytes > RequestFraming::kMaxHeadBytes)
                return refused();
            headers.push_back(std::move(*header));
        }
        std::vector<std::string> lengths, codings;
        bool weighedByTheLibrary = false;
        for (const auto& h : headers) {
            if (h.name == "content-length") lengths.push_back(h.value);
            if (h.name == "transfer-encoding") codings.push_back(h.value);
            for (const char* name : {"connection", "expect", "range", "content-type", "content-encoding"})
                if (h.name == name) weighedByTheLibrary = true;
        }
        const bool readsBody = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
        std::string body;
        bool bodyCut = false;
        if (!codings.empty()) {
            if (!lengths.empty() || codings.size() > 1 || lower(codings[0]) != "chunked") return refused();
            if (libraryRefuses(target)) return refused();
            if (weighedByTheLibrary) return uncertain();
            if (method != "POST" && method != "PUT" && method != "PATCH") return refused();
            if (!chunks(body, headers.size(), headBytes)) return refused();
        } else if (!lengths.empty()) {
            if (lengths.size() > 1 || lengths[0].empty() || lengths[0].size() > 18 ||
                lengths[0].find_first_not_of("0123456789") != std::string::npos)
                return refused();
            const auto length = std::strtoull(lengths[0].c_str(), nullptr, 10);
            if (length > StackServer::kMaxBodyBytes) return refused();
            if (libraryRefuses(target)) return refused();
            if (weighedByTheLibrary) return uncertain();
            if (length > in_.size() - at_) {
                if (readsBody) return refused();
                bodyCut = true;
                at_ = in_.size();
            } else {
                body = in_.substr(at_, length);
                at_ += length;
            }
        }
        if (libraryRefuses(target)) return refused();
        if (weighedByTheLibrary) return uncertain();
        Expected answer{Expected::answered};
        answer.head = method == "HEAD";
        answer.last = bodyCut || version == "HTTP/1.0";
        answer.echo = method + " " + target + " " + (readsBody ? body : "");
        return answer;
    }

    // Chunks, the last one, trailer fields within the head's bounds, and the empty line.
    bool chunks(std::string& body, size_t fields, size_t headBytes) {
        for (;;) {
            std::string_view sizeLine;
            if (line(sizeLine, 4096) != Line::ok) return false;
            const auto digits = std::min(sizeLine.size(), sizeLine.find_first_not_of("0123456789abcdefABCDEF"));
            if (digits == 0 || !extensions(sizeLine.substr(digits))) return false;
            const auto significant = sizeLine.substr(0, digits).find_first_not_of('0');
            if (significant == std::string_view::npos) break;
            if (digits - significant > 8) return false;  // more than any body can hold
            const size_t size = std::strtoul(std::string(sizeLine.substr(significant, digits - significant)).c_str(), nullptr, 16);
            if (size > in_.size() - at_ || body.size() + size > StackServer::kMaxBodyBytes) return false;
            body += in_.substr(at_, size);
            at_ += size;
            std::string_view end;
            if (line(end, 0) != Line::ok) return false;
        }
        for (;;) {
            std::string_view text;
            if (line(text, RequestFraming::kMaxFieldLineBytes - 2) != Line::ok) return false;
            if (text.empty()) return true;
            headBytes += text.size() + 2;
            if (!fieldLine(text) || ++fields > RequestFraming::kMaxFieldLines || headBytes > RequestFraming::kMaxHeadBytes)
                return false;
        }
    }

    std::string_view in_;
    size_t at_ = 0;
    bool head_ = false;  // the request being read is a HEAD
};

struct Answer {
    int status = 0;
    bool close = false;
    std::string body;
};

// The next answer in what the server wrote, read from `at`; nullopt where there is none.
std::optional<Answer> nextAnswer(const std::string& written, size_t& at, bool head) {
    if (at >= written.size()) return std::nullopt;
    const auto end = written.find("\r\n\r\n", at);
    if (written.compare(at, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) std::abort();
    Answer answer;
    answer.status = std::atoi(written.c_str() + at + 9);
    const auto headers = lower(std::string_view(written).substr(at, end - at)) + "\r\n";
    answer.close = headers.find("\r\nconnection: close\r\n") != std::string::npos;
    const auto lengthAt = headers.find("\r\ncontent-length: ");
    const size_t length = head || lengthAt == std::string::npos ? 0 : std::strtoull(headers.c_str() + lengthAt + 18, nullptr, 10);
    if (end + 4 + length > written.size()) std::abort();
    answer.body = written.substr(end + 4, length);
    at = end + 4 + length;
    return answer;
}

struct Server {
    StackServer server{[] {
        StackServer::Limits limits;
        limits.requestsPerConnection = kRequestsPerConnection;
        return limits;
    }()};
    Server() {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.target + " " + req.body, "text/plain");
        };
        server.Get(".*", echo);
        server.Delete(".*", echo);
        server.Options(".*", echo);
        for (const char* method : {"POST", "PUT", "PATCH"}) devstack::routeWithBody(server, method, ".*", echo);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server* server = new Server();
    const std::string input(fuzz::text(data, size));
    devstack::MemoryStream stream(input);
    server->server.serveRequests(stream, [] { return true; });

    const auto expected = Model(input).run();
    const std::string& written = stream.answer();
    size_t at = 0;
    for (const auto& e : expected) {
        if (e.kind == Expected::cut) break;
        auto answer = nextAnswer(written, at, e.head);
        if (!answer) std::abort();  // a request was not answered
        if (answer->status >= 400) {
            // A refusal says the connection ends, and nothing follows it.
            if (!answer->close || at != written.size()) std::abort();
        }
        if (e.kind == Expected::uncertain) return 0;
        if (e.kind == Expected::refused && answer->status < 400) std::abort();
        if (e.kind == Expected::answered && (answer->status != 200 || (!e.head && answer->body != e.echo))) std::abort();
    }
    if (at != written.size()) std::abort();  // an answer the model has no request for
    return 0;
}
