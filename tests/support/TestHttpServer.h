#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it off the wire.
struct RecordedRequest {
    std::string method;
    std::string target;      // path with its query text, e.g. "/v1/terms?deviceType=ios"
    std::string path;        // target up to '?'
    std::string query;       // target after '?', "" when there is none
    std::string version;     // e.g. "HTTP/1.1"
    HttpHeaderList headers;  // in the order received, names as sent
    std::string body;        // de-chunked when the client sent it chunked

    // First header of that name, compared without case.
    std::optional<std::string> header(const std::string& name) const;
    // Header names in the order received, as sent.
    std::vector<std::string> headerNames() const;
};

// A scripted answer. By default a complete HTTP/1.1 response with the given status, headers and
// body; "Content-Length" is added unless the headers already name it, and the connection is
// closed after the answer.
struct ScriptedResponse {
    enum class Kind {
        Respond,             // status, headers, body
        CloseWithoutAnswer,  // orderly close after reading the request: the client gets no reply
        Reset,               // abortive close (TCP RST) after reading the request
        Raw,                 // `raw` written as it stands, then close (malformed or truncated replies)
    };

    ScriptedResponse() = default;
    ScriptedResponse(int status, HttpHeaderList headers = {}, std::string body = {})
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    int status = 200;
    HttpHeaderList headers;
    std::string body;
    double delaySeconds = 0.0;  // wait before answering (or closing)
    std::string gate;           // when named, the answer waits until the test releases that gate
    Kind kind = Kind::Respond;
    std::string raw;

    static ScriptedResponse json(int status, std::string body);  // with "Content-Type: application/json"
    static ScriptedResponse closeWithoutAnswer(double delaySeconds = 0.0);
    static ScriptedResponse reset(double delaySeconds = 0.0);
    static ScriptedResponse rawBytes(std::string bytes);
    ScriptedResponse& after(double seconds) {
        delaySeconds = seconds;
        return *this;
    }
    // The answer waits until TestHttpServer::release(gate), or until the server stops: the test
    // decides when it arrives, where a delay would be outrun by a slow machine.
    ScriptedResponse& heldAt(std::string name) {
        gate = std::move(name);
        return *this;
    }
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests. It starts in its constructor
// and stops in its destructor (an answer still waiting out its delay is abandoned). It records every
// request with its headers in wire order, which is why it reads the socket itself rather than
// going through a library that sorts headers by name.
//
// Choosing the answer for a request, first match wins:
//   1. the FIFO of enqueue()d answers, each used once;
//   2. a handler or answer list for (method, path) given to handle()/respond(): a key with '?'
//      must equal the whole target, a key without one matches the path whatever the query;
//      respond() for the same key again appends, and the list is used in order, its last answer
//      repeating for every later request;
//   3. otherwise 404 with an empty body.
class TestHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    // Port 0 (the default) takes an ephemeral port; a fixed port is for a peer that cannot be told
    // where to connect (the program's dev build), and its tests must run alone.
    explicit TestHttpServer(int port = 0);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const;  // "http://127.0.0.1:<port>", no trailing slash

    void respond(const std::string& method, const std::string& path, ScriptedResponse response);
    void handle(const std::string& method, const std::string& path, Handler handler);
    void enqueue(ScriptedResponse response);

    // A copy of the requests received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits (real time) until at least `count` requests arrived; returns whether they did.
    bool waitForRequests(std::size_t count, double seconds) const;
    // Lets the answers held at `gate` go, those waiting and those still to come.
    void release(const std::string& gate);
    // Waits (real time) until `count` requests are held at `gate`; returns whether they are.
    bool waitForHeld(const std::string& gate, std::size_t count, double seconds) const;
    // Forgets recorded requests, scripted answers and released gates.
    void reset();

    // Stops accepting and closes every open connection; the destructor calls it.
    void stop();

private:
    struct Route {
        std::deque<ScriptedResponse> answers;
        Handler handler;
    };
    struct Connection {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection* connection);
    ScriptedResponse answerFor(const RecordedRequest& request);
    // Waits until `gate` (if any) is released, then up to `seconds`; false when the server stops.
    bool pause(const std::string& gate, double seconds);
    void reapFinished();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::deque<ScriptedResponse> fifo_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::set<std::string> released_;
    std::map<std::string, std::size_t> held_;  // answers waiting at each gate
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace testsupport
