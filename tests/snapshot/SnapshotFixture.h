#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/UserPoolFixture.h"
#include "support/AppLaunchFixture.h"
#include "support/TestHttpServer.h"

namespace snapshottest {

using nlohmann::json;
using testsupport::ScriptedResponse;

inline constexpr const char* kUser = "5551230001";
inline constexpr const char* kBudgetPath = "/v1/client/budget";

// A questionnaire as the backend sends it: `count` lines, the first with an amount and a description
// with bold markup, the others without amounts.
inline json questionnaire(int count) {
    json questions = json::array();
    for (int i = 0; i < count; ++i) {
        json line = {{"name", "Line " + std::to_string(i + 1)},
                     {"description", "About <b>line " + std::to_string(i + 1) + "</b>."},
                     {"id", "q" + std::to_string(i + 1)}};
        if (i == 0) line["value"] = 250;
        questions.push_back(line);
    }
    return {{"questions", questions}};
}

// The backend played by a test server, the application's user pool on the fake service of the
// user-pool tests with kUser signed in (so the identity token is at hand), in-memory defaults and
// the manual clock.
class SnapshotTest : public userpooltest::UserPoolTest {
  protected:
    void SetUp() override {
        UserPoolTest::SetUp();
        foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
        foundation::URLSession::setConnectToForTesting(
            {"127.0.0.1:8480:127.0.0.1:" + std::to_string(server.port())});
        userpool::UserPool::registerPool(pool->configuration(), pool->poolConfiguration(),
                                         Config::AWSCognitoUserPoolsSignInProviderKey());
        auto appPool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());
        appPool->store().setSession(kClientId, kUser,
                                    {idToken, "access-1", "refresh-1", now() + std::chrono::hours(1)});
        appPool->store().setLastKnownUsername(kClientId, kUser);
    }
    void TearDown() override {
        foundation::URLSession::setConnectToForTesting({});
        foundation::UserDefaults::setStandard(nullptr);
        UserPoolTest::TearDown();
    }

    // Pumps the main queue (the clock standing still) until `done`, as answers arrive.
    bool waitFor(const std::function<bool()>& done) { return queue().runUntil(done, 60.0); }

    // Events from the `from`th of the process on, without the build's prefix.
    static std::vector<std::string> events(std::size_t from = 0) { return testsupport::AppLaunchTest::events(from); }
    static std::size_t eventMark() { return appplatform::Analytics::shared()->events().size(); }

    testsupport::TestHttpServer server;
    const std::string idToken = userpooltest::makeToken(kUser, now() + std::chrono::hours(1), "id-1");
};

}  // namespace snapshottest
