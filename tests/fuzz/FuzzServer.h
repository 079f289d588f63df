#pragma once

#include <httplib.h>

#include "MemoryStream.h"

namespace fuzz {

// A server whose routes read requests from fuzz input.
class FuzzServer : public httplib::Server {
  public:
    // Up to a few requests on one connection, as a client keeping it open would send them.
    void serve(devstack::MemoryStream& stream) {
        bool closed = false;
        for (int i = 0; i < 4 && !closed && !stream.exhausted(); ++i) {
            if (!process_request(stream, false, closed, nullptr)) break;
        }
    }
};

}  // namespace fuzz
