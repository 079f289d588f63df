#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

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

int refusingLoopbackPort() {
    // Held, never closed: the process's end gives it back. Bound without SO_REUSEADDR, so that no
    // server's bind can share it.
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot bind a loopback socket");
        return boundPort(fd);
    }();
    return port;
}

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

namespace {

// The inodes of the sockets listening on `port` in this network namespace; nothing when the tables
// cannot be read.
std::optional<std::set<std::string>> listeningInodes(int port) {
    std::set<std::string> inodes;
    bool readAny = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        if (!in) continue;
        readAny = true;
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
        }
    }
    if (!readAny) return std::nullopt;
    return inodes;
}

bool inGroup(const std::filesystem::path& process, pid_t processGroup) {
    std::ifstream in(process / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0;
    return fields >> state >> parent >> group && group == processGroup;
}

}  // namespace

std::optional<bool> listenedByGroup(int port, pid_t processGroup) {
    const auto inodes = listeningInodes(port);
    if (!inodes) return std::nullopt;
    if (inodes->empty()) return false;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || !inGroup(process.path(), processGroup))
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(fd.path(), linkError).string();
            if (target.rfind("socket:[", 0) == 0 && inodes->count(target.substr(8, target.size() - 9))) return true;
        }
    }
    return false;
}

}  // namespace testsupport
