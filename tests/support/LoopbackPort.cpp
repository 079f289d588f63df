#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "UserPoolEmulator.h"

namespace testsupport {

using devstack::bindLoopback;

namespace {

constexpr int kLowest = 10000;  // clear of the well-known and registered services' usual ports

// The first port of the kernel's ephemeral range.
int ephemeralStart() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    if (in >> first && first > 0) return first;
    return 32768;  // the kernel's default
}

int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

std::vector<int> unusedLoopbackPorts(int count) {
    // Each chosen port stays bound until all are chosen, so none is chosen twice.
    std::vector<int> sockets;
    std::vector<int> ports;
    const int end = ephemeralStart();
    if (end - kLowest >= 1000) {
        std::random_device device;
        const int span = end - kLowest;
        int port = kLowest + static_cast<int>(device() % static_cast<unsigned>(span));
        for (int tried = 0; tried < span && static_cast<int>(ports.size()) < count; ++tried) {
            if (int fd = bindLoopback(port); fd >= 0) {
                sockets.push_back(fd);
                ports.push_back(port);
            }
            port = port + 1 < end ? port + 1 : kLowest;
        }
    }
    // A machine whose ephemeral range leaves nothing below it: the kernel's choice, the best there is.
    while (static_cast<int>(ports.size()) < count) {
        int fd = bindLoopback(0);
        if (fd < 0) break;
        sockets.push_back(fd);
        ports.push_back(boundPort(fd));
    }
    for (int fd : sockets) ::close(fd);
    if (static_cast<int>(ports.size()) < count || std::find(ports.begin(), ports.end(), 0) != ports.end())
        throw std::runtime_error("no free loopback port");
    return ports;
}

}  // namespace testsupport
