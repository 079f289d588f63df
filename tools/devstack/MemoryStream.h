#pragma once

#include <httplib.h>

#include <algorithm>
#include <string>

namespace devstack {

// A connection that holds a request's bytes in memory, read once; what the server answers is kept.
// It lets the server run a request through its own parsing and routes without a socket.
class MemoryStream : public httplib::Stream {
  public:
    explicit MemoryStream(std::string request) : request_(std::move(request)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t count = std::min(size, request_.size() - offset_);
        std::copy_n(request_.data() + offset_, count, ptr);
        offset_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        answer_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8480;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    bool exhausted() const { return offset_ >= request_.size(); }
    const std::string& answer() const { return answer_; }

  private:
    std::string request_;
    size_t offset_ = 0;
    std::string answer_;
};

}  // namespace devstack
