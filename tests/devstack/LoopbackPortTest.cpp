// A test's server is ready only when the port's listener is that server: a connection that succeeds
// may reach another test's server that took the port first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UserPoolEmulator.h"
#include "support/LoopbackPort.h"

namespace {

using testsupport::listenedByGroup;

// A server in a process group of its own, listening on `port` until killed.
pid_t listenInChild(int port, int ready[2]) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const int fd = devstack::bindLoopback(port);
        const char answer = fd >= 0 && ::listen(fd, 1) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    return child;
}

TEST(LoopbackPortTest, TheListenerIsOnlyTheGroupsOwnWhenItsProcessHoldsThePort) {
    const int port = testsupport::unusedLoopbackPort();
    ASSERT_EQ(listenedByGroup(port, ::getpgrp()), std::optional<bool>(false)) << "nothing listens yet";

    const int bound = devstack::bindLoopback(port);
    ASSERT_GE(bound, 0);
    EXPECT_EQ(listenedByGroup(port, ::getpgrp()), std::optional<bool>(false)) << "bound, not listening";
    ASSERT_EQ(::listen(bound, 1), 0);
    EXPECT_EQ(listenedByGroup(port, ::getpgrp()), std::optional<bool>(true)) << "this process listens";
    ::close(bound);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = listenInChild(port, ready);
    ASSERT_GT(child, 0);
    // The child shares this test's output: left alive by a failed assertion, it would keep the test
    // runner waiting on that output until its time ran out.
    struct Reaper {
        pid_t child;
        ~Reaper() {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    } reaper{child};
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    struct Case {
        const char* who;
        pid_t group;
        bool expected;
    };
    for (const Case& c : {Case{"the child's own group", child, true}, Case{"this test's group", ::getpgrp(), false}})
        EXPECT_EQ(listenedByGroup(port, c.group), std::optional<bool>(c.expected)) << c.who;
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
