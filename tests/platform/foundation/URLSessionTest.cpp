#include <curl/curl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/GLibQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/URLSession.h"
#include "support/LoopbackPort.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using foundation::Data;
using foundation::HeaderFields;
using foundation::URL;
using foundation::URLRequest;
using foundation::URLSession;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testsupport::ScriptedResponse;

// What reached one completion, and how often it was called.
struct Completion {
    int calls = 0;
    bool onMainThread = false;
    std::optional<Data> data;
    std::optional<foundation::HTTPURLResponse> response;
    std::optional<foundation::Error> error;

    std::string body() const { return data ? foundation::stringFromData(*data) : "<none>"; }
};

// Where transfers run: on worker threads (a main queue the caller pumps by hand, as in most tests),
// or in the main loop itself (the program's GLib main queue, pumped by its context).
enum class Runner { Workers, MainLoop };

class URLSessionTest : public testsupport::MainQueueTest, public testing::WithParamInterface<Runner> {
protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        if (GetParam() == Runner::MainLoop) {
            loop_ = std::make_shared<dispatch::GLibQueue>();
            dispatch::setMainQueue(loop_);
        }
    }

    bool onMainThread() const { return dispatch::mainQueue()->isMainThread(); }

    // Turns the main queue until `done` holds or `realSeconds` pass; whether `done` held.
    bool pump(const std::function<bool()>& done, double realSeconds = 60.0) {
        if (!loop_) return queue().runUntil(done, realSeconds);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            GSource* tick = g_timeout_source_new(10);  // so that a quiet loop still checks the time
            g_source_attach(tick, loop_->context());
            g_main_context_iteration(loop_->context(), TRUE);
            g_source_destroy(tick);
            g_source_unref(tick);
        }
        return true;
    }

    // Waits until a request is at the server with its answer held at `gate`. In the main loop the
    // loop has to turn for the request to go out; on workers it goes out by itself.
    bool heldAt(const std::string& gate) {
        if (!loop_) return server.waitForHeld(gate, 1, 60.0);
        return pump([&] { return server.waitForHeld(gate, 1, 0); }, 60.0);
    }

    URL url(const std::string& pathAndQuery) const { return *URL::parse(server.baseURL() + pathAndQuery); }

    // Sends the request through a fresh session on the main queue, as the backend client does, and
    // pumps the main queue until the completion ran, then a little longer to catch a second call.
    Completion send(URLRequest request) {
        auto session = URLSession::ephemeral(dispatch::mainQueue());
        auto result = std::make_shared<Completion>();
        auto task =
            session->dataTask(std::move(request), [this, result](auto data, auto response, auto error) {
                result->calls++;
                result->onMainThread = onMainThread();
                result->data = std::move(data);
                result->response = std::move(response);
                result->error = std::move(error);
            });
        task->resume();
        task.reset();
        session.reset();
        EXPECT_TRUE(pump([&] { return result->calls > 0; }, 60.0)) << "no completion";
        pump([] { return false; }, 0.05);
        return *result;
    }

    testsupport::TestHttpServer server;
    std::shared_ptr<dispatch::GLibQueue> loop_;
};

// Binds a TCP socket to a free loopback port; the port.
int bindLoopback(int fd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST_P(URLSessionTest, MethodHeadersAndBodyReachTheServerAsSet) {
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::vector<std::string> wireNames;  // every field the server receives, in order
    };
    const std::vector<std::string> ours = {"Content-Type", "X-QM-AppVersion", "X-QM-Model", "Authorization"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> names = {"Host", "User-Agent"};
        names.insert(names.end(), ours.begin(), ours.end());
        names.insert(names.end(), tail.begin(), tail.end());
        return names;
    };
    const Case cases[] = {
        {"POST", R"({"first_name":"ann"})", with({"Content-Length"})},
        {"PUT", R"({"device_push_id":"d1"})", with({"Content-Length"})},
        {"PATCH", "", with({"Content-Length"})},
        {"GET", std::nullopt, with({})},  // a Content-Type without a body: nothing is added
        {"DELETE", std::nullopt, with({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        server.reset();
        URLRequest request(url("/v1/client/precheck?x=%20y"));
        request.httpMethod = c.method;
        request.setValue("application/json", "Content-Type");
        request.setValue("1.2.3", "X-QM-AppVersion");
        request.setValue("Simulator iPhone 8", "X-QM-Model");
        request.setValue("", "Authorization");  // an empty token still goes out, empty
        if (c.body) request.httpBody = foundation::dataFromString(*c.body);

        Completion done = send(request);
        EXPECT_EQ(done.error, std::nullopt);
        auto received = server.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].target, "/v1/client/precheck?x=%20y");
        EXPECT_THAT(received[0].headerNames(), ElementsAreArray(c.wireNames));
        EXPECT_EQ(received[0].header("Authorization"), "");
        EXPECT_EQ(received[0].header("X-QM-Model"), "Simulator iPhone 8");
        EXPECT_EQ(received[0].header("User-Agent"), URLSession::userAgent());
        EXPECT_EQ(received[0].body, c.body.value_or(""));
        if (c.body) {
            EXPECT_EQ(received[0].header("Content-Length"), std::to_string(c.body->size()));
        }
    }
}

TEST_P(URLSessionTest, AURLTaskIsAPlainGet) {
    auto session = URLSession::ephemeral(dispatch::mainQueue());
    int calls = 0;
    session
        ->dataTask(url("/v1/terms?deviceType=ios"),
                   [&](auto, auto response, auto) {
                       calls++;
                       EXPECT_EQ(response->statusCode, 404);  // unscripted
                   })
        ->resume();
    ASSERT_TRUE(pump([&] { return calls == 1; }));
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/v1/terms?deviceType=ios");
    EXPECT_THAT(received[0].headerNames(), ElementsAre("Host", "User-Agent"));
    EXPECT_EQ(received[0].body, "");
}

TEST_P(URLSessionTest, StatusHeadersAndBodyComeBackOnTheMainQueue) {
    struct Case {
        ScriptedResponse answer;
        std::string body;
    };
    const Case cases[] = {
        {{201, {{"X-Second", "b"}, {"Content-Type", "application/json"}, {"X-First", "a"}}, R"({"ok":true})"},
         R"({"ok":true})"},
        {{204, {{"X-Second", "b"}, {"Content-Type", "text/plain"}, {"X-First", "a"}}, ""}, ""},
        {{500, {{"X-Second", "b"}, {"Content-Type", "text/html"}, {"X-First", "a"}}, "{not json"},
         "{not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.status);
        server.respond("GET", "/v1/client/mobilestate", c.answer);
        Completion done = send(URLRequest(url("/v1/client/mobilestate")));
        server.reset();

        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(done.onMainThread);
        EXPECT_EQ(done.error, std::nullopt);
        ASSERT_TRUE(done.response.has_value());
        EXPECT_EQ(done.response->statusCode, c.answer.status);
        EXPECT_EQ(done.response->url, url("/v1/client/mobilestate"));
        ASSERT_TRUE(done.data.has_value());  // an empty body is still a body
        EXPECT_EQ(done.body(), c.body);
        EXPECT_EQ(done.response->value("content-type"), c.answer.headers[1].second);
        std::vector<std::string> names;
        for (const auto& [name, value] : done.response->headers) names.push_back(name);
        EXPECT_THAT(names, testing::IsSupersetOf({"X-Second", "Content-Type", "X-First"}));
        auto position = [&](const std::string& n) {
            return std::find(names.begin(), names.end(), n) - names.begin();
        };
        EXPECT_LT(position("X-Second"), position("X-First"));  // as received, not sorted
    }
}

TEST_P(URLSessionTest, FailuresCompleteOnceOnTheMainQueueWithAnErrorAlone) {
    struct Case {
        std::string name;
        std::function<URLRequest()> request;
        long code;
        std::size_t requestsReceived;
    };
    const Case cases[] = {
        {"connection refused",
         [&] { return URLRequest(*URL::parse("http://127.0.0.1:" + std::to_string(testsupport::refusingLoopbackPort()) + "/x")); },
         foundation::URLErrorCannotConnectToHost, 0},
        {"timeout",
         [&] {
             // Far longer than any test runs: only giving up can end this request.
             server.respond("GET", "/slow", ScriptedResponse::json(200, "{}").after(600));
             URLRequest r(url("/slow"));
             r.timeoutInterval = 0.3;
             return r;
         },
         foundation::URLErrorTimedOut, 1},
        {"reset",
         [&] {
             server.respond("GET", "/reset", ScriptedResponse::reset());
             return URLRequest(url("/reset"));
         },
         foundation::URLErrorNetworkConnectionLost, 1},
        {"closed without answer",
         [&] {
             server.respond("GET", "/close", ScriptedResponse::closeWithoutAnswer());
             return URLRequest(url("/close"));
         },
         foundation::URLErrorNetworkConnectionLost, 1},
        {"truncated body",
         [&] {
             server.respond("GET", "/short",
                            ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
             return URLRequest(url("/short"));
         },
         foundation::URLErrorNetworkConnectionLost, 1},
        {"not http",
         [&] {
             server.respond("GET", "/garbage", ScriptedResponse::rawBytes("SSH-2.0-nonsense\r\n\r\n"));
             return URLRequest(url("/garbage"));
         },
         foundation::URLErrorBadServerResponse, 1},
        {"https to a plain http server",
         [&] {
             return URLRequest(*URL::parse("https://127.0.0.1:" + std::to_string(server.port()) + "/tls"));
         },
         foundation::URLErrorSecureConnectionFailed, 0},
        // Would be a name lookup if anything were sent; the transport rule stops it first.
        {"plain http to a non-loopback host",
         [] { return URLRequest(*URL::parse("http://api.example.invalid/v1/terms")); },
         foundation::URLErrorAppTransportSecurityRequiresSecureConnection, 0},
        {"unsupported scheme",
         [&] { return URLRequest(*URL::parse("ftp://127.0.0.1:" + std::to_string(server.port()) + "/f")); },
         foundation::URLErrorUnsupportedURL, 0},
        {"header field that would split the request",
         [&] {
             URLRequest r(url("/inject"));
             r.setValue("x\r\nX-Injected: 1", "Authorization");
             return r;
         },
         foundation::URLErrorBadURL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        Completion done = send(c.request());
        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(done.onMainThread);
        EXPECT_EQ(done.data, std::nullopt);
        EXPECT_EQ(done.response, std::nullopt);
        ASSERT_TRUE(done.error.has_value());
        EXPECT_EQ(done.error->domain, foundation::kURLErrorDomain);
        EXPECT_EQ(done.error->code, c.code)
            << done.error->localizedDescription() << " / " << done.error->userInfo.dump();
        EXPECT_FALSE(done.error->localizedDescription().empty());
        EXPECT_EQ(server.requestCount(), c.requestsReceived);
    }
}

TEST_P(URLSessionTest, RedirectsAreFollowedUnderTheSameRules) {
    testsupport::TestHttpServer other;  // another origin: "localhost:<other port>"
    const std::string otherBase = "http://localhost:" + std::to_string(other.port());
    other.respond("GET", "/elsewhere", {200, {}, "elsewhere"});

    struct Case {
        std::string name;
        std::string method;
        ScriptedResponse first;
        std::string finalMethod, finalTarget;
        bool bodyKept, authorizationKept;
        std::string body;
    };
    auto redirect = [](int status, std::string location) {
        return ScriptedResponse{status, {{"Location", std::move(location)}}, ""};
    };
    const Case cases[] = {
        {"302 keeps GET", "GET", redirect(302, "/new?a=1"), "GET", "/new?a=1", false, true, "landed"},
        {"303 turns POST into GET", "POST", redirect(303, "/new"), "GET", "/new", false, true, "landed"},
        {"307 keeps POST and body", "POST", redirect(307, "/new"), "POST", "/new", true, true, "landed"},
        {"308 keeps PUT and body", "PUT", redirect(308, "/new"), "PUT", "/new", true, true, "landed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.respond(c.method, "/old", c.first);
        server.respond(c.finalMethod, "/new", {200, {}, "landed"});
        URLRequest request(url("/old"));
        request.httpMethod = c.method;
        request.setValue("tok", "Authorization");
        request.setValue("application/json", "Content-Type");
        if (c.method != "GET") request.httpBody = foundation::dataFromString("{}");

        Completion done = send(request);
        ASSERT_TRUE(done.response.has_value());
        EXPECT_EQ(done.response->statusCode, 200);
        EXPECT_EQ(done.body(), c.body);
        EXPECT_EQ(done.response->url.path(), "/new");
        auto received = server.requests();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].method, c.finalMethod);
        EXPECT_EQ(received[1].target, c.finalTarget);
        EXPECT_EQ(received[1].body, c.bodyKept ? "{}" : "");
        EXPECT_EQ(received[1].header("Authorization").has_value(), c.authorizationKept);
    }

    // To another origin: followed, but the credential stays behind.
    server.reset();
    server.respond("GET", "/away", redirect(302, otherBase + "/elsewhere"));
    URLRequest away(url("/away"));
    away.setValue("tok", "Authorization");
    away.setValue("v", "X-Kept");
    Completion done = send(away);
    EXPECT_EQ(done.body(), "elsewhere");
    ASSERT_EQ(other.requestCount(), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(other.requests()[0].header("X-Kept"), "v");

    // To plain http off this machine: refused before anything is sent.
    server.reset();
    server.respond("GET", "/leak", redirect(301, "http://api.example.invalid/v1/"));
    done = send(URLRequest(url("/leak")));
    ASSERT_TRUE(done.error.has_value());
    EXPECT_EQ(done.error->code, foundation::URLErrorAppTransportSecurityRequiresSecureConnection);

    // A loop ends with an error once the bound is passed.
    server.reset();
    server.respond("GET", "/loop", redirect(302, "/loop"));
    done = send(URLRequest(url("/loop")));
    ASSERT_TRUE(done.error.has_value());
    EXPECT_EQ(done.error->code, -1007);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(URLSession::kMaximumRedirects + 1));

    // A 3xx without a Location is an answer like any other.
    server.reset();
    server.respond("GET", "/nowhere", {302, {}, "stay"});
    done = send(URLRequest(url("/nowhere")));
    ASSERT_TRUE(done.response.has_value());
    EXPECT_EQ(done.response->statusCode, 302);
    EXPECT_EQ(done.body(), "stay");
}

TEST_P(URLSessionTest, TasksRunOffTheCallerAndOutliveTheirReferences) {
    // The slow answer waits until the test lets it go, which it does only once both tasks were
    // started: a caller that waited for its answer would never get past start("/slow").
    server.respond("GET", "/slow", ScriptedResponse{200, {}, "slow"}.heldAt("slow"));
    server.respond("GET", "/fast", {200, {}, "fast"});
    // Should it wait anyway, a guard lets the answer go long after any passing run, and says so.
    std::atomic<bool> startsReturned{false}, guardReleased{false};
    std::thread guard([&] {
        for (int i = 0; i < 600 && !startsReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!startsReturned) {
            guardReleased = true;
            server.release("slow");
        }
    });
    std::vector<std::string> order;
    auto start = [&](const std::string& path) {
        auto session = URLSession::ephemeral(dispatch::mainQueue());
        auto task = session->dataTask(url(path), [&order](auto data, auto, auto) {
            order.push_back(foundation::stringFromData(*data));
        });
        task->resume();
        task->resume();  // a second resume does nothing
        // Neither the session nor the task is kept here.
    };
    start("/slow");
    start("/fast");
    startsReturned = true;
    guard.join();
    EXPECT_FALSE(guardReleased) << "the caller waited for the answer";
    EXPECT_TRUE(order.empty());  // nothing runs until the main queue is pumped

    // In the order they complete: the fast one while the slow one is held, the slow one once let go.
    ASSERT_TRUE(pump([&] { return order.size() == 1; }, 60.0));
    EXPECT_TRUE(heldAt("slow"));
    server.release("slow");
    ASSERT_TRUE(pump([&] { return order.size() == 2; }, 60.0));
    pump([] { return false; }, 0.05);
    EXPECT_THAT(order, ElementsAre("fast", "slow"));
    EXPECT_EQ(server.requestCount(), 2u);
}

// Whichever carries the transfer, the main queue goes on with its other work while an answer is slow.
TEST_P(URLSessionTest, TheMainQueueRunsWhileAnAnswerIsAwaited) {
    server.respond("GET", "/slow", ScriptedResponse{200, {}, "slow"}.heldAt("slow"));
    bool answered = false;
    URLSession::ephemeral(dispatch::mainQueue())->dataTask(url("/slow"), [&](auto, auto, auto) {
        answered = true;
    })->resume();
    int turns = 0;
    std::function<void()> again = [&] {
        if (++turns < 20) dispatch::postToMain(again);
    };
    dispatch::postToMain(again);
    // The queue takes its turns, and the request is at the server with its answer held there.
    EXPECT_TRUE(pump([&] { return turns == 20; }, 60.0));
    EXPECT_TRUE(heldAt("slow"));
    EXPECT_FALSE(answered);
    server.release("slow");
    EXPECT_TRUE(pump([&] { return answered; }, 60.0));
    EXPECT_EQ(server.requestCount(), 1u);
}

// A loopback server that keeps every connection open after its answer and counts the requests each
// one carried, so that a client reusing a connection shows.
class KeepAliveServer {
public:
    KeepAliveServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        port_ = bindLoopback(listenFd_);
        ::listen(listenFd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~KeepAliveServer() {
        stop_ = true;
        thread_.join();
        for (const auto& connection : connections_) ::close(connection.fd);
        ::close(listenFd_);
    }
    int port() const { return port_; }
    // Requests per connection, in the order the connections came.
    std::vector<int> requestsPerConnection() {
        std::lock_guard lock(mutex_);
        std::vector<int> counts;
        for (const auto& connection : connections_) counts.push_back(connection.requests);
        return counts;
    }

private:
    struct Connection {
        int fd;
        std::string pending;
        int requests = 0;
    };
    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const auto& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            std::lock_guard lock(mutex_);
            if (fds[0].revents & POLLIN) connections_.push_back({::accept(listenFd_, nullptr, nullptr), "", 0});
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                Connection& connection = connections_[i - 1];
                char buffer[4096];
                const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
                if (got <= 0) continue;
                connection.pending.append(buffer, static_cast<std::size_t>(got));
                for (auto end = connection.pending.find("\r\n\r\n"); end != std::string::npos;
                     end = connection.pending.find("\r\n\r\n")) {
                    connection.pending.erase(0, end + 4);
                    ++connection.requests;
                    static const std::string answer =
                        "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok";
                    ::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// Sessions are ephemeral: a server that offers to keep the connection open still gets each request
// on a connection of its own, also when the requests follow one another.
TEST_P(URLSessionTest, EachRequestHasAConnectionOfItsOwn) {
    KeepAliveServer keepAlive;
    const auto target = *URL::parse("http://127.0.0.1:" + std::to_string(keepAlive.port()) + "/again");
    for (int i = 0; i < 3; ++i) {
        Completion done = send(URLRequest(target));
        ASSERT_TRUE(done.response.has_value());
        EXPECT_EQ(done.body(), "ok");
    }
    EXPECT_THAT(keepAlive.requestsPerConnection(), ElementsAre(1, 1, 1));
}

TEST_P(URLSessionTest, ATaskThatIsNeverResumedSendsNothing) {
    bool called = false;
    URLSession::ephemeral(dispatch::mainQueue())->dataTask(url("/x"), [&](auto, auto, auto) {
        called = true;
    });
    pump([] { return false; }, 0.1);
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Other tests lean on how the test server picks its answers; a wrong pick would pass them by luck.
TEST_P(URLSessionTest, TheTestServerPicksScriptedAnswersInItsOrder) {
    server.enqueue({200, {}, "fifo 1"});
    server.enqueue({200, {}, "fifo 2"});
    server.respond("GET", "/a", {200, {}, "a first"});
    server.respond("GET", "/a", {200, {}, "a then"});
    server.respond("GET", "/a?x=1", {200, {}, "exact"});
    server.handle("POST", "/echo", [](const testsupport::RecordedRequest& r) {
        return ScriptedResponse{202, {}, r.method + " " + r.body};
    });
    const std::pair<std::string, std::string> steps[] = {
        {"GET /a", "fifo 1"},        {"GET /b", "fifo 2"}, {"GET /a", "a first"},
        {"GET /a?y", "a then"},      {"GET /a", "a then"}, {"GET /a?x=1", "exact"},
        {"POST /echo", "POST ping"}, {"GET /echo", "404"}, {"DELETE /a", "404"},
    };
    for (const auto& [step, expected] : steps) {
        SCOPED_TRACE(step);
        auto space = step.find(' ');
        URLRequest request(url(step.substr(space + 1)));
        request.httpMethod = step.substr(0, space);
        if (request.httpMethod == "POST") request.httpBody = foundation::dataFromString("ping");
        Completion done = send(request);
        ASSERT_TRUE(done.response.has_value());
        EXPECT_EQ(done.response->statusCode == 404 ? "404" : done.body(), expected);
    }
    EXPECT_EQ(server.requestCount(), std::size(steps));
}

INSTANTIATE_TEST_SUITE_P(Runners, URLSessionTest, testing::Values(Runner::Workers, Runner::MainLoop),
                         [](const auto& info) { return info.param == Runner::Workers ? "Workers" : "MainLoop"; });

TEST(URLSessionErrors, TransferFailuresMapToURLErrorCodes) {
    const std::pair<CURLcode, long> cases[] = {
        {CURLE_OPERATION_TIMEDOUT, foundation::URLErrorTimedOut},
        {CURLE_COULDNT_CONNECT, foundation::URLErrorCannotConnectToHost},
        {CURLE_COULDNT_RESOLVE_HOST, foundation::URLErrorCannotFindHost},
        {CURLE_GOT_NOTHING, foundation::URLErrorNetworkConnectionLost},
        {CURLE_RECV_ERROR, foundation::URLErrorNetworkConnectionLost},
        {CURLE_SEND_ERROR, foundation::URLErrorNetworkConnectionLost},
        {CURLE_PEER_FAILED_VERIFICATION, foundation::URLErrorServerCertificateUntrusted},
        {CURLE_SSL_CONNECT_ERROR, foundation::URLErrorSecureConnectionFailed},
        {CURLE_SSL_CACERT_BADFILE, foundation::URLErrorSecureConnectionFailed},
        {CURLE_WEIRD_SERVER_REPLY, foundation::URLErrorBadServerResponse},
        {CURLE_OUT_OF_MEMORY, foundation::URLErrorUnknown},
    };
    for (const auto& [curlCode, urlCode] : cases) {
        auto error =
            foundation::transferError(curlCode, "libcurl says why", "https://api.example.com/v1/login");
        EXPECT_EQ(error.domain, foundation::kURLErrorDomain);
        EXPECT_EQ(error.code, urlCode) << curl_easy_strerror(curlCode);
        EXPECT_FALSE(error.localizedDescription().empty());
        EXPECT_EQ(error.userInfo["NSDebugDescription"], "libcurl says why");
        EXPECT_EQ(error.userInfo["NSErrorFailingURLStringKey"], "https://api.example.com/v1/login");
    }
}

// As the program ends, the worker pool shuts down: a request the server holds is given up as
// cancelled and its worker joined, instead of the end waiting out the hold. The shutdown is the
// process's own, so the case runs in a process of its own.
TEST(URLSessionShutdownTest, AHeldRequestOnAWorkerIsCancelledWhenThePoolShutsDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto outcome = [] {
        testsupport::TestHttpServer server;
        server.respond("GET", "/held", ScriptedResponse{200, {}, "late"}.heldAt("held"));
        auto queue = std::make_shared<dispatch::ManualQueue>();
        std::optional<foundation::Error> error;
        bool answered = false;
        URLSession::ephemeral(queue)
            ->dataTask(*URL::parse(server.baseURL() + "/held"),
                       [&](auto, auto response, auto failure) {
                           answered = response.has_value();
                           error = failure;
                       })
            ->resume();
        if (!server.waitForHeld("held", 1, 600)) return 2;
        dispatch::WorkerPool::shared()->shutdown();  // returns once the worker has ended
        queue->runUntilIdle();
        if (answered || !error) return 3;
        return error->code == foundation::URLErrorCancelled ? 0 : 4;
    };
    EXPECT_EXIT(std::exit(outcome()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
