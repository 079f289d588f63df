/*
 * Answers HTTP requests on a loopback port with scripted responses, one request per connection. An
 * accept thread gives each connection a thread of its own, which parses and records the request,
 * picks the answer, waits out its gate and delay, then sends, closes or resets. mutex_ guards the
 * recorded requests, the scripts, the gates and the connection list, and changed_ announces
 * changes to the waiting tests and connection threads. Stopping sets a flag and writes one byte to
 * a pipe that the polling loops also watch, then joins the threads before their descriptors go.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace testsupport {
namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
// A slice that runs out only leads to another poll; a stop is noticed through the wake descriptor,
// not through the timeout.
constexpr int kPollSliceMs = 50;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep negative chars out of tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    auto begin = s.find_first_not_of(" \t");
    // A blank value ends here, since substr from npos would throw.
    if (begin == std::string_view::npos) return {};
    auto end = s.find_last_not_of(" \t");
    return std::string(s.substr(begin, end - begin + 1));
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::optional<std::string> findHeader(const HttpHeaderList& headers, const std::string& name) {
    // With a repeated header, the first one in arrival order wins.
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) return value;
    }
    return std::nullopt;
}

// Reads from a socket in slices so a stopping server is noticed; the request parser pulls bytes
// through it.
class SocketReader {
public:
    SocketReader(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    // Makes sure at least `count` unread bytes are buffered. False on close, error or stop.
    bool fill(std::size_t count) {
        // offset_ marks the first unread byte. Bytes already taken stay in front of it, as the
        // reader lives for only one connection, so each size here is a difference from offset_.
        while (buffer_.size() - offset_ < count) {
            if (!readMore()) return false;
        }
        return true;
    }
    // Reads until `delimiter` is buffered; returns its position after the read offset, or npos.
    std::size_t fillUntil(std::string_view delimiter, std::size_t limit) {
        for (;;) {
            auto pos = buffer_.find(delimiter, offset_);
            if (pos != std::string::npos) return pos - offset_;
            // The limit is tested only after a failed search and between reads, so the buffer can
            // pass it by up to one 4096-byte chunk, and a delimiter found in that chunk still
            // counts.
            if (buffer_.size() - offset_ > limit) return std::string::npos;
            if (!readMore()) return std::string::npos;
        }
    }
    // Needs an unread byte, so call fill(1) first.
    char peek() const { return buffer_[offset_]; }
    // The caller must have buffered `count` bytes with fill or fillUntil; substr would silently
    // return fewer, while offset_ would still move the full distance.
    std::string take(std::size_t count) {
        std::string out = buffer_.substr(offset_, count);
        offset_ += count;
        return out;
    }

private:
    bool readMore() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            int ready = ::poll(fds, 2, kPollSliceMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            // Checked before the socket, so a stop wins even when request bytes are waiting.
            if (fds[1].revents) return false;
            // Hang-ups and errors set revents too; the recv below then turns them into 0 or a
            // failure.
            if (fds[0].revents) break;
        }
        char chunk[4096];
        ssize_t n;
        do {
            n = ::recv(fd_, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_, wakeFd_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

bool sendAll(int fd, int wakeFd, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, 2, kPollSliceMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) return false;
        if (!fds[0].revents) continue;
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return; the default
        // SIGPIPE would end the whole test process. A send may take only part of the bytes, and
        // the loop goes on with the rest.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Parses one request; nothing when the connection closed or sent something that is not HTTP/1.x.
std::optional<RecordedRequest> readRequest(SocketReader& reader, int fd, int wakeFd) {
    // Whatever does not start like a request line (a TLS handshake, say) is dropped at once, as a
    // real server would, instead of waiting for a header block that will never come.
    if (!reader.fill(1) || !std::isupper(static_cast<unsigned char>(reader.peek()))) return std::nullopt;
    auto headerEnd = reader.fillUntil("\r\n\r\n", kMaxHeaderBytes);
    if (headerEnd == std::string::npos) return std::nullopt;
    // The blank line is taken as well, so the last header line still ends in CRLF for the loop
    // below. For "GET /a?x=1 HTTP/1.1", "Host: h" and a blank line, lineEnd is 19, the header runs
    // from 21 to 28, headerEnd is 28, and pos becomes 30, which ends the loop.
    std::string head = reader.take(headerEnd + 4);

    RecordedRequest request;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine(head.data(), lineEnd);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    // A single space makes both searches meet at the same place: "GET /a" has no version and is
    // refused.
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    request.method = std::string(requestLine.substr(0, sp1));
    request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    request.version = std::string(requestLine.substr(sp2 + 1));
    auto question = request.target.find('?');
    // Without a '?' the position is npos, and substr then takes the whole target.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);

    std::size_t pos = lineEnd + 2;
    while (pos < headerEnd) {
        std::size_t end = head.find("\r\n", pos);
        std::string_view line(head.data() + pos, end - pos);
        pos = end + 2;
        // front() has a character to read: an empty line would have been the end of the header
        // block, which lies past this loop.
        if ((line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
            request.headers.back().second += " " + trim(line);  // obsolete line folding
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }

    // A client that sent this header may hold its body back until the interim answer comes, so it
    // must go out before the body is read.
    auto expect = request.header("Expect");
    if (expect && equalsIgnoringCase(*expect, "100-continue")) {
        if (!sendAll(fd, wakeFd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    }

    auto transferEncoding = request.header("Transfer-Encoding");
    // Chunked framing is looked at first, so a Content-Length sent beside it is ignored.
    if (transferEncoding && equalsIgnoringCase(*transferEncoding, "chunked")) {
        for (;;) {
            auto sizeEnd = reader.fillUntil("\r\n", 1024);
            if (sizeEnd == std::string::npos) return std::nullopt;
            std::string sizeLine = reader.take(sizeEnd + 2);
            // The size is hexadecimal and parsing stops at the first other character, so "1a;x=y"
            // gives 26 and the extension is skipped.
            std::size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
            if (size == 0) {
                // Trailer fields, if any, end with an empty line.
                for (;;) {
                    auto trailerEnd = reader.fillUntil("\r\n", kMaxHeaderBytes);
                    if (trailerEnd == std::string::npos) return std::nullopt;
                    // Two bytes are the CRLF alone, the empty line.
                    if (reader.take(trailerEnd + 2).size() == 2) break;
                }
                break;
            }
            // The cap applies to the body gathered so far plus this chunk. The two extra bytes are
            // the CRLF after the chunk's data, dropped below so that the next size line starts
            // cleanly.
            if (request.body.size() + size > kMaxBodyBytes || !reader.fill(size + 2)) return std::nullopt;
            request.body += reader.take(size);
            reader.take(2);
        }
    } else if (auto length = request.header("Content-Length")) {
        std::size_t size = std::strtoul(length->c_str(), nullptr, 10);
        if (size > kMaxBodyBytes || !reader.fill(size)) return std::nullopt;
        request.body = reader.take(size);
    }
    return request;
}

std::string serialize(const ScriptedResponse& response) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // A script that sets its own length or encoding keeps it, even one that does not match the
    // body. With Transfer-Encoding the body is written as it stands, so the script must supply the
    // chunks itself.
    if (!findHeader(response.headers, "Content-Length") &&
        !findHeader(response.headers, "Transfer-Encoding")) {
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    // serve closes after one answer, so the client is told not to reuse the connection.
    if (!findHeader(response.headers, "Connection")) out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    return findHeader(headers, name);
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body) {
    ScriptedResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::closeWithoutAnswer(double delaySeconds) {
    ScriptedResponse response;
    response.kind = Kind::CloseWithoutAnswer;
    response.delaySeconds = delaySeconds;
    return response;
}

ScriptedResponse ScriptedResponse::reset(double delaySeconds) {
    ScriptedResponse response;
    response.kind = Kind::Reset;
    response.delaySeconds = delaySeconds;
    return response;
}

ScriptedResponse ScriptedResponse::rawBytes(std::string bytes) {
    ScriptedResponse response;
    response.kind = Kind::Raw;
    response.raw = std::move(bytes);
    return response;
}

TestHttpServer::TestHttpServer(int port) {
    // The pipe and the listening socket must exist before the accept thread starts, as its first
    // poll uses both.
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("TestHttpServer: pipe failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("TestHttpServer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Lets a fixed port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        throw std::runtime_error(std::string("TestHttpServer: bind/listen failed: ") + std::strerror(errno));
    }
    // For port 0 the kernel picks the port, so the real number is read back for baseURL().
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    // Closed only after stop() has joined the threads that poll them.
    for (int fd : wakeFds_) {
        if (fd >= 0) ::close(fd);
    }
}

std::string TestHttpServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestHttpServer::respond(const std::string& method, const std::string& path, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    // Answers for one route queue up over repeated calls, while a handler set earlier is dropped;
    // handle() does the reverse, so a route has either answers or a handler.
    Route& route = routes_[{method, path}];
    route.handler = nullptr;
    route.answers.push_back(std::move(response));
}

void TestHttpServer::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    Route& route = routes_[{method, path}];
    route.answers.clear();
    route.handler = std::move(handler);
}

void TestHttpServer::enqueue(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    // Taken by the next request to be answered, whatever its method and path, ahead of the routes.
    fifo_.push_back(std::move(response));
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool TestHttpServer::waitForRequests(std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    // Requests are counted when recorded, before their answer is chosen or sent, so true does not
    // mean that the client has its response.
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return requests_.size() >= count; });
}

void TestHttpServer::release(const std::string& gate) {
    std::lock_guard lock(mutex_);
    // The gate stays open until reset(): a response that reaches it later passes straight through,
    // so releasing before the request arrives works too.
    released_.insert(gate);
    changed_.notify_all();
}

bool TestHttpServer::waitForHeld(const std::string& gate, std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        // Counts the responses waiting at the gate now, not those that have passed. find is used
        // because operator[] would insert an entry, which a const method cannot do.
        const auto held = held_.find(gate);
        return held != held_.end() && held->second >= count;
    });
}

void TestHttpServer::reset() {
    std::lock_guard lock(mutex_);
    // held_ is left alone: threads still waiting at a gate take their own count back when they
    // wake, and a cleared count would go below zero. They stay held until release() or stop().
    requests_.clear();
    fifo_.clear();
    routes_.clear();
    released_.clear();
}

void TestHttpServer::stop() {
    // Only the first call does the work; the destructor's call after an explicit stop() returns
    // here.
    if (stopping_.exchange(true)) return;
    {
        // Under the lock, so a pause() between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    char byte = 1;
    // The byte is never read, so the pipe stays readable and this one write wakes the accept
    // thread and the connection threads alike.
    while (::write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // Joined before the rest so that the listening socket is not closed under its poll and no
    // connection is added after the list is taken below.
    if (acceptThread_.joinable()) acceptThread_.join();
    // Close the listening socket now, so that later connection attempts are refused rather than
    // left waiting in the backlog.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        // The list is moved out and joined without the lock, because connection threads need
        // mutex_ to finish and would deadlock against a join that held it.
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        if (connection->thread.joinable()) connection->thread.join();
    }
}

void TestHttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // No timeout is needed here: a new connection or the wake pipe ends the wait.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents || stopping_) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Finished threads are collected on each new connection, so they do not pile up. It locks
        // mutex_ itself and so must come before the lock below.
        reapFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The Connection sits on the heap, so this pointer stays valid when the vector grows or is
        // partitioned.
        Connection* raw = connection.get();
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { serve(raw); });
    }
}

void TestHttpServer::reapFinished() {
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        // Running connections move to the front and finished ones to the tail, which is cut off
        // under the lock and joined outside it.
        auto split = std::partition(connections_.begin(), connections_.end(),
                                    [](const auto& c) { return !c->done.load(); });
        std::move(split, connections_.end(), std::back_inserter(finished));
        connections_.erase(split, connections_.end());
    }
    for (auto& connection : finished) connection->thread.join();
}

void TestHttpServer::serve(Connection* connection) {
    const int fd = connection->fd;
    const int wakeFd = wakeFds_[0];
    SocketReader reader(fd, wakeFd);
    if (auto request = readRequest(reader, fd, wakeFd)) {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the pause, so a test can see a request whose answer is still held at
            // a gate.
            requests_.push_back(*request);
            changed_.notify_all();
        }
        // The answer is chosen on arrival, not on release, so requests held at gates keep the
        // answers they drew whatever order the gates open in.
        ScriptedResponse response = answerFor(*request);
        // False means the server is stopping: nothing is sent and the connection just closes.
        if (pause(response.gate, response.delaySeconds)) {
            switch (response.kind) {
                case ScriptedResponse::Kind::Respond:
                    sendAll(fd, wakeFd, serialize(response));
                    ::shutdown(fd, SHUT_WR);
                    break;
                case ScriptedResponse::Kind::Raw:
                    sendAll(fd, wakeFd, response.raw);
                    ::shutdown(fd, SHUT_WR);
                    break;
                case ScriptedResponse::Kind::CloseWithoutAnswer:
                    ::shutdown(fd, SHUT_RDWR);
                    break;
                case ScriptedResponse::Kind::Reset: {
                    // Lingering for zero seconds makes the close below send a reset instead of an
                    // orderly end, so the client gets a connection error.
                    linger abortive{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                    break;
                }
            }
        }
    }
    ::close(fd);
    // Set last, since reapFinished() takes it as the sign that joining this thread will not hold
    // up the accept loop.
    connection->done = true;
}

ScriptedResponse TestHttpServer::answerFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!fifo_.empty()) {
            ScriptedResponse next = std::move(fifo_.front());
            fifo_.pop_front();
            return next;
        }
        // The full target goes first, so a route for "/a?x=1" beats one for "/a", which serves the
        // other queries.
        auto route = routes_.find({request.method, request.target});
        if (route == routes_.end()) route = routes_.find({request.method, request.path});
        if (route != routes_.end()) {
            if (route->second.handler) {
                // Copied here and called after the lock is dropped, so a handler may itself call
                // requests() or release(). Handlers can run on several connection threads at once
                // and must guard what they share.
                handler = route->second.handler;
            } else if (!route->second.answers.empty()) {
                auto& answers = route->second.answers;
                ScriptedResponse next = answers.front();
                // The last answer stays for good: after respond() with A and then B, the requests
                // get A, B, B and so on.
                if (answers.size() > 1) answers.pop_front();
                return next;
            }
        }
    }
    if (handler) return handler(request);
    ScriptedResponse notFound;
    notFound.status = 404;
    return notFound;
}

bool TestHttpServer::pause(const std::string& gate, double seconds) {
    std::unique_lock lock(mutex_);
    if (!gate.empty()) {
        // If the gate is already open, the count goes up and down without the lock being let go,
        // so waitForHeld() never sees it.
        ++held_[gate];
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_.load() || released_.count(gate) > 0; });
        --held_[gate];
    }
    if (seconds <= 0) return !stopping_;
    // The delay starts once the gate has opened. Waiting on changed_ instead of sleeping lets
    // stop() cut it short, and wake-ups for other events go back to waiting.
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_.load(); });
    return !stopping_;
}

}  // namespace testsupport
