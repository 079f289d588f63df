#pragma once

#include <sys/types.h>

namespace devstack {

// Stops a child started as the leader of its own process group, with all it started: SIGTERM to
// the group, SIGKILL after five seconds without an exit, and the child reaped. `pid` is then -1;
// a `pid` that is not positive is left alone.
void stopProcessGroup(pid_t& pid);

}  // namespace devstack
