/*
 * Plays the client's end of a connection from a string held in memory: reads move one position
 * forward through it, writes report full success without keeping a byte, and no real socket stands
 * behind it.
 */
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace fuzz {

// The request bytes, read once; what the server answers is dropped.
class InputStream : public httplib::Stream {
  public:
    explicit InputStream(std::string input) : input_(std::move(input)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        // Clamped to what is left: ten bytes read eight at a time give 8, then 2, then 0 on every
        // later call, which reads as the end of the connection.
        const size_t n = std::min(size, input_.size() - position_);
        std::memcpy(ptr, input_.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8480;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    bool exhausted() const { return position_ >= input_.size(); }

  private:
    std::string input_;
    size_t position_ = 0;
};

}  // namespace fuzz
