#include "StackServer.h"

#include "MemoryStream.h"
#include "RequestFraming.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>

namespace devstack {

namespace {

using Clock = std::chrono::steady_clock;

// Set while a request is handled when its connection must not carry another request: a body that
// was refused before it was read to its end leaves the rest of it on the connection.
thread_local bool tCloseAfterResponse = false;
// The connection this thread serves, or -1.
thread_local int tConnectionFd = -1;

void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(std::string(R"({"error":")") + message + "\"}", "application/json");
}

// An answer after which the connection ends: what is left of the request cannot be told from the
// next one. The connection closes once the answer is out, and the answer says so.
void refuse(httplib::Response& res, int status, const std::string& message) {
    tCloseAfterResponse = true;
    sendError(res, status, message);
}

// Waits until `fd` is ready for `events` or `deadline` passes; whether it is.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// A connection as the library's request handling reads it, with the stack's deadlines: the request
// line and headers must arrive within `head` of the request's start, the whole request within
// `request`, and nothing waits longer than `io` for one read or write.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, const StackServer::Limits& limits) : fd_(fd), limits_(limits) {}

    void beginRequest(Clock::time_point start) {
        headDeadline_ = start + limits_.head;
        requestDeadline_ = start + limits_.request;
        inHead_ = true;
        matched_ = 0;
    }
    bool buffered() const { return begin_ < end_; }

    bool is_readable() const override { return buffered() || waitFor(fd_, POLLIN, readDeadline()); }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, Clock::now() + limits_.io); }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (!waitFor(fd_, POLLIN, readDeadline())) return -1;
            ssize_t n;
            do {
                n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t count = std::min(size, end_ - begin_);
        std::copy_n(buffer_.data() + begin_, count, ptr);
        begin_ += count;
        if (inHead_) noteHead(ptr, count);
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    Clock::time_point readDeadline() const {
        return std::min(Clock::now() + limits_.io, inHead_ ? headDeadline_ : requestDeadline_);
    }

    // Follows the bytes handed out for the blank line that ends the headers.
    void noteHead(const char* data, size_t count) {
        for (size_t i = 0; i < count && inHead_; ++i) {
            const char c = data[i];
            const bool expected = (matched_ % 2 == 0) ? c == '\r' : c == '\n';
            matched_ = expected ? matched_ + 1 : (c == '\r' ? 1 : 0);
            if (matched_ == 4) inHead_ = false;
        }
    }

    void address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        if (query(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || storage.ss_family != AF_INET) return;
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(in.sin_port);
    }

    const int fd_;
    const StackServer::Limits& limits_;
    Clock::time_point headDeadline_{};
    Clock::time_point requestDeadline_{};
    bool inHead_ = true;
    int matched_ = 0;
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

// A request held in memory, its answer dropped.
bool takesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

StackServer::StackServer(Limits limits) : limits_(limits) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // A declared length is checked before any of the body is read. Bodies of unknown length, or
    // encoded ones, are bounded as they are read (bounded()); where no route takes a body they are
    // not read at all.
    set_payload_max_length(kMaxBodyBytes);
    // The body's framing (its length or chunks) is checked before the library reads the request
    // (RequestFraming); what is left is whether the route takes a body at all.
    set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        tCloseAfterResponse = false;
        const bool encoded = req.has_header("Transfer-Encoding") ||
                             (req.has_header("Content-Encoding") && req.get_header_value("Content-Encoding") != "identity");
        if (encoded && !takesBody(req.method)) {
            refuse(res, 400, "no body is taken here");
            return HandlerResponse::Handled;
        }
        // The library hands a form's parts to callbacks of their own, which no route has: every
        // route here reads one JSON body.
        if (req.is_multipart_form_data()) {
            refuse(res, 415, "a multipart body is not taken here");
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });
    // The library offers to keep the connection unless it ends it itself. Every refusal, the
    // library's own too, ends it: a request that was refused may have been read only in part, and
    // what is left of it must never be read as a request of its own.
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status >= 400) tCloseAfterResponse = true;
        if (!tCloseAfterResponse) return;
        res.headers.erase("Keep-Alive");
        if (!res.has_header("Connection")) res.set_header("Connection", "close");
    });
}

StackServer::~StackServer() {
    stop();
    for (int fd : {listenFd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

httplib::Server::HandlerWithContentReader StackServer::bounded(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        const bool complete = reader([&](const char* data, size_t length) {
            if (length > kMaxBodyBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (tooLarge || !complete)
            return refuse(res, tooLarge ? 413 : 400, tooLarge ? "the body is too large" : "the body cannot be read");
        // The library hands routes the request as const; it is the server's own object, and the
        // route reads the body from it like any other.
        const_cast<httplib::Request&>(req).body = std::move(body);
        handler(req, res);
    };
}

void routeWithBody(httplib::Server& server, const std::string& method, const std::string& pattern,
                   httplib::Server::Handler handler) {
    auto route = StackServer::bounded(std::move(handler));
    if (method == "POST") server.Post(pattern, std::move(route));
    else if (method == "PUT") server.Put(pattern, std::move(route));
    else server.Patch(pattern, std::move(route));
}

int StackServer::bind(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // As servers bind: a port whose last connection is in TIME_WAIT is free to them (and no second
    // server can listen beside this one, as SO_REUSEPORT would let it).
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = fd;
    return ntohs(address.sin_port);
}

bool StackServer::serving() const {
    std::lock_guard lock(mutex_);
    return serving_;
}

void StackServer::serve() {
    // A body sent where no route takes one is read with the bound too, and answered 404.
    auto notFound = bounded([](const httplib::Request&, httplib::Response& res) { sendError(res, 404, "not found"); });
    Post(".*", notFound);
    Put(".*", notFound);
    Patch(".*", notFound);
    // The library builds its tables (the methods it knows, among others) at first use, guarded in
    // its own uninstrumented code: built here, before any connection's thread exists, every thread
    // reads them as ThreadSanitizer can see. The request matches no route.
    {
        MemoryStream warmUp("GET /?warm=up HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        bool closed = false;
        process_request(warmUp, true, closed, nullptr);
    }
    {
        std::lock_guard lock(mutex_);
        serving_ = !stopping_;
    }
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            reap(lock);
            slotFree_.wait(lock, [&] {
                reap(lock);
                return stopping_ || connections_.size() < limits_.connections;
            });
            if (stopping_) break;
        }
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) break;
        if (entries[1].revents != 0) break;
        if ((entries[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: wait for a connection to end rather than spin.
            if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, 50);
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        std::lock_guard lock(mutex_);
        auto& connection = connections_.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { handle(connection); });
    }
    // Open connections are cut off; their threads end at once.
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& connection : connections_)
            if (!connection.done) ::shutdown(connection.fd, SHUT_RDWR);
    }
    for (auto& connection : connections_) connection.thread.join();  // only this thread adds or removes
    std::lock_guard lock(mutex_);
    connections_.clear();
    serving_ = false;
}

void StackServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slotFree_.notify_all();
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    }
}

void StackServer::reap(std::unique_lock<std::mutex>&) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();  // it has nothing left to do but return; its connection is closed
        it = connections_.erase(it);
    }
}

void StackServer::serveRequests(httplib::Stream& connection, const std::function<bool()>& nextRequest) {
    RequestFraming framing(connection, kMaxBodyBytes);
    for (int left = limits_.requestsPerConnection; left > 0 && nextRequest(); --left) {
        tCloseAfterResponse = false;
        const auto head = framing.readHead();
        if (head == RequestFraming::Head::end) return;
        if (head == RequestFraming::Head::refused) return framing.sendRefusal();
        bool closed = false;
        if (!process_request(framing, left == 1, closed, nullptr) || closed || tCloseAfterResponse ||
            !framing.finishRequest())
            return;
    }
}

bool StackServer::clientGone() {
    if (tConnectionFd < 0) return false;
    pollfd entry{tConnectionFd, POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    if (entry.revents & (POLLHUP | POLLERR | POLLRDHUP)) return true;
    // Readable: either the next request of the connection, or its end.
    char next;
    return ::recv(tConnectionFd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void StackServer::handle(Connection& connection) {
    const int fd = connection.fd;
    tConnectionFd = fd;
    DeadlineStream stream(fd, limits_);
    const auto accepted = Clock::now();
    bool first = true;
    serveRequests(stream, [&] {
        if (!first) {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
        }
        const auto start = first ? accepted : Clock::now();
        if (!stream.buffered() && !waitFor(fd, POLLIN, first ? accepted + limits_.head : start + limits_.idle))
            return false;
        stream.beginRequest(start);
        first = false;
        return true;
    });
    // A lingering close: what the client still sends (the rest of a refused body) is read and
    // dropped, so that a client that sends its whole body before it reads finds the answer waiting
    // and the connection ended, not reset. The draining is bounded: past kLingerBytes, or `io`
    // after the answer, the connection is closed with what is left unread (a reset).
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + limits_.io;
    std::array<char, 16384> scrap;
    for (size_t drained = 0; drained < kLingerBytes && waitFor(fd, POLLIN, until);) {
        const ssize_t n = ::recv(fd, scrap.data(), scrap.size(), 0);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
        if (n > 0) drained += static_cast<size_t>(n);
    }
    tConnectionFd = -1;
    // Closed here and now, not when the next connection comes: until then the client would wait
    // on a connection that no one reads.
    {
        std::lock_guard lock(mutex_);
        ::close(fd);
        connection.fd = -1;
        connection.done = true;
    }
    slotFree_.notify_all();
}

}  // namespace devstack
