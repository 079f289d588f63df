#pragma once

#include <httplib.h>

#include "MemoryStream.h"
#include "StackServer.h"

namespace fuzz {

// The stack's server whose routes read requests from fuzz input, through the same request reading
// as a connection of the running stack.
class FuzzServer : public devstack::StackServer {
  public:
    FuzzServer() : StackServer(limits()) {}

    // Up to a few requests on one connection, as a client keeping it open would send them.
    void serve(devstack::MemoryStream& stream) {
        serveRequests(stream, [] { return true; });
    }

  private:
    static Limits limits() {
        Limits limits;
        limits.requestsPerConnection = 4;
        return limits;
    }
};

}  // namespace fuzz
