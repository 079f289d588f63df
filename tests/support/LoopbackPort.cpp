#include "support/LoopbackPort.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Processes come and go while /proc is walked: every read of a process's files may find it gone
// (ENOENT, or ESRCH from a read of a file opened just before it ended). Such a process is simply
// not one of the group; nothing here throws for it.

bool inGroup(const std::string& process, pid_t processGroup) {
    const int fd = ::open((process + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (got <= 0) return false;
    const std::string text(buffer, static_cast<size_t>(got));
    // pid (comm) state ppid pgrp ...: the command may hold any character, ')' too, so from the last.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0;
    return fields >> state >> parent >> group && group == processGroup;
}

// Whether one of `process`'s open files is a socket among `inodes`.
bool holdsOneOf(const std::string& process, const std::set<std::string>& inodes) {
    const std::string folder = process + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds) return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[128];
        const ssize_t length = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
        if (length <= 0) continue;
        const std::string link(target, static_cast<size_t>(length));
        if (link.rfind("socket:[", 0) == 0 && link.back() == ']' && inodes.count(link.substr(8, link.size() - 9))) {
            holds = true;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

}  // namespace

std::optional<bool> listenedByGroup(int port, pid_t processGroup) {
    const auto inodes = listeningInodes(port);
    if (!inodes) return std::nullopt;
    if (inodes->empty()) return false;
    DIR* processes = ::opendir("/proc");
    if (!processes) return std::nullopt;
    bool held = false;
    while (const dirent* entry = ::readdir(processes)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string process = "/proc/" + name;
        if (inGroup(process, processGroup) && holdsOneOf(process, *inodes)) {
            held = true;
            break;
        }
    }
    ::closedir(processes);
    return held;
}

}  // namespace testsupport
