#include "StackServer.h"

#include "devstack/LoopbackServerTest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "ChatService.h"
#include "RequestFraming.h"
#include "RequestSignature.h"
#include "StackState.h"

namespace {

using devstack::Backend;
using devstack::ChatService;
using devstack::StackServer;
using devstack::StackState;
using nlohmann::json;
using namespace std::chrono_literals;

const devstack::RequestSignature kServerPoolCredentials{"devstack", "secret-of-this-run"};

// A raw connection to the server, for what a well-behaved client never sends.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool send(const std::string& text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
    // Sends all of `text` without reading, as a client that reads only once its request is out.
    enum class Sent { all, reset, stalled };
    Sent sendWithoutReading(const std::string& text) {
        for (size_t offset = 0; offset < text.size();) {
            pollfd entry{fd_, POLLOUT, 0};
            if (::poll(&entry, 1, 60'000) <= 0) return Sent::stalled;  // a hang guard of a minute
            const ssize_t n = ::send(fd_, text.data() + offset, text.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return Sent::reset;
            offset += static_cast<size_t>(n);
        }
        return Sent::all;
    }
    // Everything the server sends until it closes the connection (a hang guard of a minute).
    std::string readToEnd() {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 60'000) <= 0) return out + "<no end>";
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The backend and the chat on the stack's server, as the stack serves them. A token "good:<user>"
// is accepted for <user>.
class StackServerTest : public devstacktest::LoopbackServerTest {
protected:
    void SetUp() override {
        LoopbackServerTest::SetUp();
        state = std::make_unique<StackState>(folder / "state.json", StackState::SurveyIds{{"q1"}});
        auto verify = [](const std::string& token) -> devstack::TokenVerifier::Result {
            if (token.rfind("good:", 0) != 0) return {std::nullopt, "bad"};
            return {json{{"cognito:username", token.substr(5)}}, {}};
        };
        Backend::Options options;
        options.verifyToken = verify;
        options.triggerCaller = [](const httplib::Request& req) {
            return kServerPoolCredentials.verify(req, std::chrono::system_clock::now());
        };
        backend = std::make_unique<Backend>(*state, options);
        chat = std::make_unique<ChatService>(folder / "chat.json", ChatService::Options{verify, "app-1", "key"});
    }

    void TearDown() override {
        if (chat) chat->stop();
        stopServing();
        LoopbackServerTest::TearDown();
    }

    void start(StackServer::Limits limits = {}) {
        serve([this](httplib::Server& routes) {
            backend->install(routes);
            chat->install(routes);
        }, limits);
    }

    // A sign-in as the backend sees it: the pool's signed call for the person's token claims.
    httplib::Result signIn(httplib::Client& to, const std::string& user) {
        const std::string path = "/2015-03-31/functions/" + std::string(Backend::kPreTokenGeneration) + "/invocations";
        const json event = {{"userName", user}, {"request", {{"userAttributes", json::object()}}}};
        auto signature = kServerPoolCredentials.sign("POST", path, "127.0.0.1:" + std::to_string(port), event.dump(),
                                               std::chrono::system_clock::now());
        return to.Post(path.c_str(), {{"X-Amz-Date", signature.amzDate}, {"Authorization", signature.authorization}},
                       event.dump(), "application/json");
    }

    // All that the server answers on a connection of its own to `request`, until it closes it.
    std::string exchange(const std::string& request) {
        RawConnection raw(port);
        EXPECT_TRUE(raw.connected());
        raw.sendWithoutReading(request);
        return raw.readToEnd();
    }

    std::unique_ptr<StackState> state;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<ChatService> chat;
};

std::string pushIdBody(size_t bytes) {
    const std::string frame = R"({"device_push_id":"")" "}";
    return R"({"device_push_id":")" + std::string(bytes - frame.size(), 'a') + "\"}";
}

// Every body is bounded at 1 MiB however it comes: with its length declared, in chunks of unknown
// length, or compressed (the bound holds for what it inflates to). Beyond it the answer is 413 and
// nothing is kept; at the bound the route reads it.
TEST_F(StackServerTest, BodiesBeyondTheBoundAreRefusedHoweverTheyCome) {
    start();
    const std::size_t bound = StackServer::kMaxBodyBytes;
    const struct {
        const char* name;
        std::string body;
        bool compressed;
        bool chunked;
        const char* path;
        int status;
    } cases[] = {
        {"declared, one byte over", pushIdBody(bound + 1), false, false, "/v1/login", 413},
        {"declared, at the bound", pushIdBody(bound), false, false, "/v1/login", 400},
        {"chunked, over", pushIdBody(2 * bound), false, true, "/v1/login", 413},
        {"compressed, inflating past it", pushIdBody(4 * bound), true, false, "/v1/login", 413},
        {"compressed and chunked, inflating past it", pushIdBody(4 * bound), true, true, "/v1/login", 413},
        {"compressed, within it", pushIdBody(1000), true, false, "/v1/login", 400},
        {"compressed, small and sound", R"({"device_push_id":"abc"})", true, false, "/v1/login", 200},
        {"compressed, to a path with no route", pushIdBody(4 * bound), true, false, "/v1/nowhere", 413},
        {"to a path with no route", "{}", false, false, "/v1/nowhere", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Client to("127.0.0.1", port);
        to.set_read_timeout(60);
        to.set_write_timeout(60);
        to.set_compress(c.compressed);
        const httplib::Headers headers{{"Authorization", "good:5550100001"}};
        httplib::Result res =
            c.chunked ? to.Put(c.path, headers,
                               [&](size_t offset, httplib::DataSink& sink) {
                                   const auto piece = std::min<size_t>(64 * 1024, c.body.size() - offset);
                                   sink.write(c.body.data() + offset, piece);
                                   if (offset + piece == c.body.size()) sink.done();
                                   return true;
                               },
                               "application/json")
                      : to.Put(c.path, headers, c.body, "application/json");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // Only the sound one was kept.
    EXPECT_EQ(state->snapshot()["users"]["5550100001"]["devicePushIds"], json::array({"abc"}));

    // A declared length beyond the bound is answered before any of the body comes; where no route
    // takes a body, one of unknown length is not read at all.
    const struct {
        const char* name;
        const char* request;
        const char* status;
    } raws[] = {
        {"a hundred times over, declared", "PUT /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n", "413"},
        {"a length that is no number", "PUT /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", "400"},
        {"a body of unknown length to GET",
         "GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "400"},
    };
    for (const auto& c : raws) {
        SCOPED_TRACE(c.name);
        RawConnection raw(port);
        ASSERT_TRUE(raw.connected());
        raw.send(c.request);
        EXPECT_EQ(raw.readToEnd().rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u);
    }
}

// A client that sends its whole body before it reads finds the refusal waiting, and the connection
// ends: cleanly while what it sends is within what the server reads and drops after a refusal, with
// a reset beyond that, but never left open with no one reading it.
TEST_F(StackServerTest, AClientThatSendsItsWholeBodyBeforeReadingGetsTheRefusal) {
    start();
    const std::size_t bound = StackServer::kMaxBodyBytes;
    auto declared = [](size_t bytes) {
        return "PUT /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n" +
               std::string(bytes, 'a');
    };
    auto chunked = [](size_t bytes) {
        std::string request = "PUT /v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t sent = 0; sent < bytes; sent += 0x10000) request += "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        return request + "0\r\n\r\n";
    };
    const struct {
        const char* name;
        std::string request;
        bool reset;  // what was sent is beyond what the server drains
    } cases[] = {
        {"declared, twice the bound", declared(2 * bound), false},
        {"chunked, twice the bound", chunked(2 * bound), false},
        {"declared, beyond what is drained", declared(4 * StackServer::kLingerBytes), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(port);
        ASSERT_TRUE(raw.connected());
        const auto sent = raw.sendWithoutReading(c.request);
        EXPECT_EQ(sent, c.reset ? RawConnection::Sent::reset : RawConnection::Sent::all);
        const auto answer = raw.readToEnd();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("<no end>"), std::string::npos) << answer;
    }
}

// A request whose body's end could be read two ways is refused, and its connection ends there: what
// follows cannot be told from a request of its own.
TEST_F(StackServerTest, ARequestWhoseBodyEndIsToldTwoWaysIsRefused) {
    start();
    const std::string body = R"({"device_push_id":"abc"})";
    const std::string chunk = "18\r\n" + body + "\r\n0\r\n\r\n";
    const std::string then = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string head = "PUT /v1/login HTTP/1.1\r\nHost: x\r\nAuthorization: good:5550100001\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"a length and chunks", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + then, "400"},
        {"chunks and a length", head + "Transfer-Encoding: chunked\r\nContent-Length: 29\r\n\r\n" + chunk + then, "400"},
        {"a coding before the chunks", head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunk + then, "501"},
        {"chunked twice", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + then, "501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(port);
        ASSERT_TRUE(raw.connected());
        raw.send(c.request);
        const auto answer = raw.readToEnd();
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "one answer only: " << answer;
    }
    EXPECT_FALSE(state->snapshot()["users"].contains("5550100001")) << "nothing was kept";
}

// The statuses of the answers in what a connection carried, in order, each read to the end of its
// body as its Content-Length says.
std::vector<int> statusesOf(const std::string& answer) {
    std::vector<int> statuses;
    for (size_t at = 0; answer.compare(at, 9, "HTTP/1.1 ") == 0;) {
        statuses.push_back(std::stoi(answer.substr(at + 9, 3)));
        const auto end = answer.find("\r\n\r\n", at);
        const auto length = answer.find("Content-Length: ", at);
        if (end == std::string::npos || length == std::string::npos || length > end) break;
        at = end + 4 + std::stoul(answer.substr(length + 16));
    }
    return statuses;
}

// Whatever refuses a request, the stack's own reading or the library's, the answer says the
// connection ends and it does: nothing after a refused request is read as a request, not the next
// line of a refused head, nor the body of a refused request, nor a request sent after it.
TEST_F(StackServerTest, NothingAfterARefusedRequestIsReadAsARequest) {
    start();
    const std::string person = "Authorization: good:5550100001\r\n";
    const std::string budget = "GET /v1/client/budget HTTP/1.1\r\nHost: x\r\n" + person + "\r\n";
    const std::string survey = R"([{"id":"q1","entered_value":"Yes"}])";
    const std::string saveSurvey = "POST /v1/client/surveys/onboarding HTTP/1.1\r\nHost: x\r\n" + person +
                                   "Content-Type: application/json\r\nContent-Length: " + std::to_string(survey.size()) +
                                   "\r\n\r\n" + survey;
    const std::string then = "GET /v1/terms HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"an unknown method, a request in its head", "FOO / HTTP/1.1\r\n" + budget, 501},
        {"an unknown method, a save in its head", "FOO / HTTP/1.1\r\n" + saveSurvey + "\r\n\r\n", 501},
        {"a lower-case method", "get /health HTTP/1.1\r\nHost: x\r\n\r\n" + budget, 501},
        {"a NUL in the method", std::string("GE\0T /health HTTP/1.1\r\n\r\n", 25) + budget, 400},
        {"a NUL in the path", std::string("GET /hea\0lth HTTP/1.1\r\n\r\n", 25) + budget, 400},
        {"HTTP/2.0", "GET /health HTTP/2.0\r\nHost: x\r\n\r\n" + budget, 505},
        {"HTTP/1.2", "POST /v1/nowhere HTTP/1.2\r\nHost: x\r\nContent-Length: 35\r\n\r\n" + then, 505},
        {"HTTP/0.9", "GET /health HTTP/0.9\r\n\r\n" + budget, 505},
        {"HTTP/1.1x", "GET /health HTTP/1.1x\r\nHost: x\r\n\r\n" + budget, 400},
        {"no version", "GET /health\r\n" + budget, 400},
        {"two spaces", "GET  /health HTTP/1.1\r\n\r\n" + budget, 400},
        {"an absolute target", "GET http://x/health HTTP/1.1\r\n\r\n" + budget, 400},
        {"a fragment", "GET /health#top HTTP/1.1\r\n\r\n" + budget, 400},
        {"bare line feeds", "POST /v1/nowhere HTTP/1.1\nHost: x\nContent-Length: 35\n\n" + then, 400},
        {"a carriage return alone", "GET /health HTTP/1.1\r\nHost: x\rX: y\r\n\r\n" + budget, 400},
        {"binary junk", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) + budget, 400},
        {"a path over 8 KiB", "POST /" + std::string(8200, 'a') + " HTTP/1.1\r\nContent-Length: 35\r\n\r\n" + then, 414},
        {"a header line over 8 KiB", "GET /health HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n" + budget, 431},
        {"a space before a colon", "POST /v1/nowhere HTTP/1.1\r\nContent-Length : 35\r\n\r\n" + then, 400},
        {"a line folded onto the one before", "GET /health HTTP/1.1\r\nX: a\r\n b\r\n\r\n" + budget, 400},
        {"a NUL in a header value", std::string("GET /health HTTP/1.1\r\nX: a\0b\r\n\r\n", 32) + budget, 400},
        {"no colon", "GET /health HTTP/1.1\r\nHost x\r\n\r\n" + budget, 400},
        {"the library's range refusal", "GET /health HTTP/1.1\r\nRange: lines=z\r\n\r\n" + budget, 416},
        {"no route", "GET /v1/nowhere HTTP/1.1\r\n\r\n" + budget, 404},
        {"a route's refusal", "PUT /v1/login HTTP/1.1\r\n" + person + "Content-Length: 2\r\n\r\n{}" + budget, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = exchange(c.request);
        EXPECT_EQ(statusesOf(answer), std::vector<int>{c.status}) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("<no end>"), std::string::npos) << "the connection ended";
    }
    EXPECT_FALSE(state->snapshot()["users"].contains("5550100001")) << "nothing was kept";
}

// One empty line before a request line is passed over; a body the route does not read is skipped
// to its declared end, and the connection goes on with the request after it.
TEST_F(StackServerTest, AConnectionGoesOnOnlyWhereEachRequestEndsWhereItsHeadSays) {
    start();
    const std::string terms = "GET /v1/terms HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string health = "GET /health HTTP/1.1\r\nHost: x\r\n";
    const struct {
        const char* name;
        std::string requests;
        std::vector<int> statuses;
    } cases[] = {
        {"an empty line first", "\r\n" + health + "Connection: close\r\n\r\n", {200}},
        {"an empty line between two", health + "\r\n\r\n" + health + "Connection: close\r\n\r\n", {200, 200}},
        {"two empty lines", "\r\n\r\n" + health + "\r\n", {400}},
        {"a body to a route that takes none",
         health + "Content-Length: " + std::to_string(terms.size()) + "\r\n\r\n" + terms + health +
             "Connection: close\r\n\r\n",
         {200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = exchange(c.requests);
        EXPECT_EQ(statusesOf(answer), c.statuses) << answer;
        EXPECT_EQ(answer.find("<html"), std::string::npos) << "the terms were never asked for";
        EXPECT_EQ(answer.find("<no end>"), std::string::npos);
    }
}

// The header lines are bounded in number and in size, so that one request cannot hold the stack's
// memory: past either bound the answer is 431, and the connection ends.
TEST_F(StackServerTest, HeaderLinesBeyondTheirBoundsAreRefused) {
    start();
    auto withLines = [](size_t count, size_t bytes) {
        std::string request = "GET /health HTTP/1.1\r\n";
        for (size_t i = 0; i < count; ++i) request += "X-" + std::to_string(i) + ": " + std::string(bytes, 'a') + "\r\n";
        return request + "Connection: close\r\n\r\n";
    };
    const size_t lines = devstack::RequestFraming::kMaxFieldLines;
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"at the number of lines", withLines(lines - 1, 10), 200},
        {"one line past it", withLines(lines, 10), 431},
        {"within the size", withLines(3, 8000), 200},
        {"past the size", withLines(5, 8000), 431},
        {"a million lines", withLines(1'000'000, 1), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = exchange(c.request);
        EXPECT_EQ(statusesOf(answer), std::vector<int>{c.status}) << answer.substr(0, 300);
        EXPECT_EQ(answer.find("<no end>"), std::string::npos);
    }
}

// A request line and a header line are each bounded at 8 KiB with their CR LF, as the library behind
// the framing counts them: a line at its bound is served, a byte past it is refused with the bound's
// own status and a body saying why (never the library's bare 400).
TEST_F(StackServerTest, LinesAreBoundedAtTheirEdgesEachWithItsStatus) {
    start();
    // The target padded so that its request line, CR LF included, is `bytes` long.
    auto requestLine = [](const std::string& method, size_t bytes) {
        const std::string frame = method + " /health? HTTP/1.1\r\n";
        return method + " /health?" + std::string(bytes - frame.size(), 'a') + " HTTP/1.1\r\n";
    };
    // A header line `bytes` long, CR LF included.
    auto fieldLine = [](size_t bytes) { return "X-Long: " + std::string(bytes - 10, 'a') + "\r\n"; };
    const size_t line = devstack::RequestFraming::kMaxRequestLineBytes;
    const size_t field = devstack::RequestFraming::kMaxFieldLineBytes;
    const std::string end = "Connection: close\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a request line at the bound", requestLine("GET", line) + end, 200},
        {"a request line one past it", requestLine("GET", line + 1) + end, 414},
        {"a longer method's line one past it", requestLine("OPTIONS", line + 1) + end, 414},
        {"a header line at the bound", "GET /health HTTP/1.1\r\n" + fieldLine(field) + end, 200},
        {"a header line one past it", "GET /health HTTP/1.1\r\n" + fieldLine(field + 1) + end, 431},
        {"a header line two past it", "GET /health HTTP/1.1\r\n" + fieldLine(field + 2) + end, 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = exchange(c.request);
        ASSERT_EQ(statusesOf(answer), std::vector<int>{c.status}) << answer.substr(0, 300);
        if (c.status != 200) {
            EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer.substr(0, 300);
        }
    }
}

// Every route that takes a body reads one JSON body; a multipart form, which the library would hand
// to callbacks no route has, is refused as a type not taken here, signed in or not.
TEST_F(StackServerTest, AMultipartBodyIsATypeNoRouteTakes) {
    start();
    const std::string body(64, 'x');
    for (const char* route : {"POST /v1/client/precheck", "POST /v1/client/surveys/onboarding", "PUT /v1/login",
                              "POST /chat/messages", "PUT /chat/user", "POST /devstack/checkin", "POST /nowhere"}) {
        SCOPED_TRACE(route);
        const auto answer = exchange(std::string(route) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Authorization: good:5550100001\r\n"
                                     "Content-Type: multipart/form-data; boundary=xyz\r\nContent-Length: 64\r\n\r\n" + body);
        EXPECT_EQ(statusesOf(answer), std::vector<int>{415}) << answer.substr(0, 300);
    }
    const auto withoutToken = exchange("POST /v1/client/precheck HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: multipart/form-data; boundary=xyz\r\nContent-Length: 64\r\n\r\n" + body);
    EXPECT_EQ(statusesOf(withoutToken), std::vector<int>{415}) << withoutToken.substr(0, 300);
}

// A chunked body may carry chunk extensions and trailer fields, which are read and dropped; a chunk
// that does not end where its size says, or a size or extension that cannot be read, is refused, and
// what follows it is not read as a request.
TEST_F(StackServerTest, ChunkedBodiesAreReadAsTheirChunksFrameThem) {
    start();
    const std::string head =
        "PUT /v1/login HTTP/1.1\r\nHost: x\r\nAuthorization: good:5550100001\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string then = "GET /v1/terms HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        const char* name;
        std::string chunks;
        int status;
    } cases[] = {
        {"extensions and trailer fields",
         "d;part=1\r\n{\"device_push\r\nb ; part = \"two \\\"and\\\" last\" ; final\r\n_id\":\"abc\"}\r\n"
         "0;done\r\nX-Checksum: 1234\r\nX-Other: a\r\n\r\n",
         200},
        {"a chunk longer than its size", "5\r\n{\"devi\r\n3\r\nce_\r\n0\r\n\r\nXX\r\n", 400},
        {"data past a chunk's size", "5\r\nhelloXX\r\n0\r\n\r\n", 400},
        {"a size with a prefix", "0x5\r\nhello\r\n0\r\n\r\n", 400},
        {"a size with a sign", "+5\r\nhello\r\n0\r\n\r\n", 400},
        {"an extension with no name", "5;=a\r\nhello\r\n0\r\n\r\n", 400},
        {"an open quote", "5;a=\"b\r\nhello\r\n0\r\n\r\n", 400},
        {"a trailer line with no colon", "5\r\nhello\r\n0\r\nX-Checksum\r\n\r\n", 400},
        {"a trailer with bare line feeds", "5\r\nhello\r\n0\r\nX: 1\n\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = exchange(head + c.chunks + then);
        const auto statuses = statusesOf(answer);
        ASSERT_FALSE(statuses.empty()) << answer;
        EXPECT_EQ(statuses[0], c.status) << answer;
        if (c.status >= 400) EXPECT_EQ(statuses.size(), 1u) << answer;
        else EXPECT_EQ(statuses, (std::vector<int>{200, 200})) << answer;
    }
    EXPECT_EQ(state->snapshot()["users"]["5550100001"]["devicePushIds"], json::array({"abc"}));
}

// Thirty-two held chat polls and eight connections that never finish their headers take threads of
// their own: a sign-in and a survey still answer while they all wait.
TEST_F(StackServerTest, HeldPollsAndSlowConnectionsLeaveTheBackendServing) {
    start();
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("POST /v1/client/surveys/onboarding HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthor");
    }
    std::vector<std::future<httplib::Result>> polls;
    for (int i = 0; i < 32; ++i) {
        polls.push_back(std::async(std::launch::async, [this, i] {
            httplib::Client poller("127.0.0.1", port);
            poller.set_read_timeout(60);
            const auto user = "55501000" + std::to_string(10 + i);
            return poller.Get("/chat/conversation?after=0&wait=25",
                              {{"Authorization", "good:" + user}, {"X-Chat-App-Id", "app-1"}});
        }));
    }
    // A hang guard only: every poll comes to be held.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (chat->heldPolls() < 32 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(chat->heldPolls(), 32);

    httplib::Client person("127.0.0.1", port);
    person.set_read_timeout(60);
    auto signedIn = signIn(person, "5550100001");
    ASSERT_TRUE(signedIn) << httplib::to_string(signedIn.error());
    EXPECT_EQ(signedIn->status, 200) << signedIn->body;
    auto survey = person.Post("/v1/client/surveys/onboarding", {{"Authorization", "good:5550100001"}},
                              R"([{"id":"q1","entered_value":"Yes"}])", "application/json");
    ASSERT_TRUE(survey) << httplib::to_string(survey.error());
    EXPECT_EQ(survey->status, 200) << survey->body;
    EXPECT_EQ(chat->heldPolls(), 32) << "the polls were held all along";

    chat->stop();  // the polls answer
    for (auto& poll : polls) {
        auto res = poll.get();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
}

// A client that sends its request line and headers too slowly is cut off, however steadily it
// trickles; so is one that sends nothing.
TEST_F(StackServerTest, AConnectionThatSendsItsHeadersTooSlowlyIsClosed) {
    StackServer::Limits limits;
    limits.head = 2s;
    start(limits);
    const struct {
        const char* name;
        bool trickle;
    } cases[] = {{"a byte every 100 ms", true}, {"nothing at all", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(port);
        ASSERT_TRUE(raw.connected());
        std::atomic<bool> closed{false};
        std::thread trickler([&] {
            const std::string head = "GET /health HTTP/1.1\r\nX-Padding: " + std::string(10'000, 'a');
            for (size_t i = 0; c.trickle && !closed && i < head.size(); ++i) {
                if (!raw.send(head.substr(i, 1))) break;
                std::this_thread::sleep_for(100ms);
            }
        });
        const auto answer = raw.readToEnd();
        closed = true;
        trickler.join();
        EXPECT_EQ(answer, "") << "cut off without an answer";
    }
    // A prompt client is served as ever.
    httplib::Client prompt("127.0.0.1", port);
    auto res = prompt.Get("/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
