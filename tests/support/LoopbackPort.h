#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace testsupport {

// Loopback ports, distinct, that a server started by the test (often another process) can listen on.
//
// A port the kernel chose for a bind to port 0 comes from its ephemeral range, the range it also
// draws from for every outgoing connection on the machine: once given back, any client (a parallel
// test, a build's download) may take it before the server listens. These come from below that range,
// where only an explicit bind takes a port, and from a random place in it, so that tests running
// side by side do not choose alike.
std::vector<int> unusedLoopbackPorts(int count);

inline int unusedLoopbackPort() {
    return unusedLoopbackPorts(1).front();
}

// A loopback port that refuses every connection for the rest of the process: a socket bound to it
// and never listening holds it. A port merely closed goes back to the pool, and a server of a test
// running beside this one can take it and answer in its place.
int refusingLoopbackPort();

// Whether what listens on loopback `port` belongs to a process of `processGroup` (a server the test
// started in a group of its own). A port chosen above can still be taken by another test's server
// before ours listens; a connection that succeeds then reaches that server, not ours. False when
// another process listens there (or nothing does); nothing when this machine's /proc cannot tell.
std::optional<bool> listenedByGroup(int port, pid_t processGroup);

}  // namespace testsupport
