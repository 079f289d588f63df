#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace devstack {

// The stack's HTTP server: the library's request handling and routes, with connections of its own
// making. Each connection has a thread of its own (up to a bound; beyond it the next connection waits
// in the listen queue), so that held chat polls and slow clients never leave the backend without a
// worker; a client that takes too long to send its request line and headers, or a whole request, is
// cut off. Every request body is bounded, before and after its content encoding is undone: a larger
// one is answered 413. Every refused request (any answer of 400 or more) ends its connection after
// the answer.
class StackServer : public httplib::Server {
public:
    struct Limits {
        std::chrono::milliseconds head{std::chrono::seconds(10)};     // request line and headers
        std::chrono::milliseconds request{std::chrono::seconds(60)};  // the whole request, body too
        std::chrono::milliseconds io{std::chrono::seconds(5)};        // any one read or write
        std::chrono::milliseconds idle{std::chrono::seconds(5)};      // between a connection's requests
        std::size_t connections = 256;
        int requestsPerConnection = 100;
    };

    // The largest body a route takes: far more than the app ever sends.
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    // What is read and dropped of a refused body before its connection is closed: a client that
    // sends up to this much before it reads gets its answer.
    static constexpr std::size_t kLingerBytes = 16 * kMaxBodyBytes;

    explicit StackServer(Limits limits);
    StackServer() : StackServer(Limits{}) {}
    ~StackServer() override;
    StackServer(const StackServer&) = delete;
    StackServer& operator=(const StackServer&) = delete;

    // A route's handler that gets the body read with the bound (a 413 answers a larger one). Every
    // POST, PUT and PATCH route takes its body through this.
    static HandlerWithContentReader bounded(Handler handler);

    // Whether the client of the request this thread is answering has closed its connection (false
    // outside a connection's thread): a route that holds a request asks, to let its slot go.
    static bool clientGone();

    // Listens on host:port (0: a free port); the port, or -1 with errno saying why.
    int bind(const std::string& host, int port);
    // Serves until stop(); call once every route is installed.
    void serve();
    // Ends serve(): no new connection is taken, open ones are cut off, their threads joined.
    void stop();
    bool serving() const;

    // Serves the requests that come on `connection` one after another, each read through
    // RequestFraming, until one is refused, the client ends the connection or the per-connection
    // bound is reached. `nextRequest` is asked before each request whether to wait for it.
    // serve() runs this for each connection it accepts; the fuzz targets, for connections in memory.
    void serveRequests(httplib::Stream& connection, const std::function<bool()>& nextRequest);

private:
    struct Connection {
        int fd = -1;
        bool done = false;
        std::thread thread;
    };
    void handle(Connection& connection);
    void reap(std::unique_lock<std::mutex>& lock);

    const Limits limits_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable slotFree_;
    std::list<Connection> connections_;
    bool serving_ = false;
    bool stopping_ = false;
};

// Installs a route that takes a body (method POST, PUT or PATCH), read with StackServer's bound.
void routeWithBody(httplib::Server& server, const std::string& method, const std::string& pattern,
                   httplib::Server::Handler handler);

}  // namespace devstack
