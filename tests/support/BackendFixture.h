#pragma once

#include <memory>
#include <string>

#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace testsupport {

// The backend played by a test HTTP server (the dev backend's address leads to it), in-memory
// standard defaults and the manual clock: what a service that talks to the backend needs.
class BackendTest : public MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        foundation::UserDefaults::setStandard(defaults);
        foundation::URLSession::setConnectToForTesting(
            {"127.0.0.1:8480:127.0.0.1:" + std::to_string(server.port())});
    }

    void TearDown() override {
        foundation::URLSession::setConnectToForTesting({});
        foundation::UserDefaults::setStandard(nullptr);
        MainQueueTest::TearDown();
    }

    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::inMemory();
    TestHttpServer server;
};

}  // namespace testsupport
