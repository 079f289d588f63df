#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace devstack {

// A connection's requests read as strictly as HTTP/1.1 frames them, in front of the HTTP library,
// whose own reading lets through what a stricter reader in front of or behind the stack would take
// another way (bare line feeds, a space before a header's colon, lines it skips, junk after a chunk).
// Each request's head is read here first, bounded and checked whole; only a sound one is handed on,
// byte for byte, and its body after it up to the end its head declares: the library never reads past
// one request. A chunked body is handed on as plain chunks, its chunk extensions and trailer fields
// checked and dropped. What cannot be read as a request is refused, and nothing after it is read.
class RequestFraming : public httplib::Stream {
public:
    // A line counts its CR LF, as the HTTP library reading the head after the framing does: its
    // limits are compiled into it, and a line it would refuse is refused here first with its own
    // status (the library answers 400 with an empty body).
    static constexpr std::size_t kMaxRequestLineBytes = 8 * 1024;  // beyond it: 414
    static constexpr std::size_t kMaxFieldLineBytes = 8 * 1024;    // beyond it: 431
    static constexpr std::size_t kMaxFieldLines = 100;
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;  // the request line and its header lines

    RequestFraming(httplib::Stream& connection, std::size_t maxBodyBytes)
        : connection_(connection), maxBodyBytes_(maxBodyBytes) {}

    enum class Head {
        ready,    // a sound head: the library may read the request
        end,      // the connection ended, or timed out, before a whole head came: nothing to answer
        refused,  // answer with sendRefusal(); the connection carries nothing more
    };
    // Reads the next request's head; one empty line before it is passed over.
    Head readHead();
    int refusalStatus() const { return refusalStatus_; }
    // Answers the refused head, saying that the connection ends.
    void sendRefusal();
    // Once the request is answered: reads and drops what the route left unread of a body of declared
    // length. Whether the connection can carry another request.
    bool finishRequest();

    bool is_readable() const override;
    bool is_writable() const override { return connection_.is_writable(); }
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override { return connection_.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        connection_.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override { connection_.get_local_ip_and_port(ip, port); }
    socket_t socket() const override { return connection_.socket(); }

private:
    enum class Line { ok, end, tooLong, malformed };
    enum class Body { none, length, chunkSize, chunkData, chunkEnd, failed };

    Line readLine(std::string& line, std::size_t limit);
    Head refuse(int status, const char* message);
    // Reads the next chunk's size line (and the trailer after the last one) into pending_.
    bool nextChunk();
    bool readTrailer();

    httplib::Stream& connection_;
    const std::size_t maxBodyBytes_;
    bool head_ = false;  // whether the request's method is HEAD
    int refusalStatus_ = 0;
    std::string refusalMessage_;
    std::string pending_;  // what is handed on before more is read from the connection
    std::size_t pendingAt_ = 0;
    Body body_ = Body::none;
    std::size_t left_ = 0;  // of the declared body or the current chunk
    std::size_t fieldLines_ = 0;
    std::size_t headBytes_ = 0;
};

}  // namespace devstack
