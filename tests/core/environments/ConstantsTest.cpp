/*
 * Runs a table of event names through Constants::logEvent and checks that each reaches the shared
 * Analytics object with this build's prefix in front and its parameters unaltered. The prefix is
 * picked at compile time, so one build checks one environment. The outcome is read twice: from the
 * events held in memory, then, once waitForWrites() has returned, from the JSON lines in
 * analytics.jsonl.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

#if QUILLMORET_ENV_DEV
// With none of the three macros true, kPrefix stays undeclared and the test does not compile.
constexpr const char* kPrefix = "DEV_";
#elif QUILLMORET_ENV_STAGE
constexpr const char* kPrefix = "STAGE_";
#elif QUILLMORET_ENV_PROD
constexpr const char* kPrefix = "";
#endif

using LogEvent = testsupport::MainQueueTest;

TEST_F(LogEvent, PrefixesTheBuildsEnvironmentAndPassesParametersUnchanged) {
    const nlohmann::json referral{{"referred_by", "guid-42"}, {"count", 3}};
    struct Case {
        std::string name;
        std::optional<nlohmann::json> parameters;
        std::string expectedName;
    };
    const std::vector<Case> cases = {
        {"login", std::nullopt, std::string(kPrefix) + "login"},
        {"referred_by", referral, std::string(kPrefix) + "referred_by"},
        {"", std::nullopt, kPrefix},
        // Already prefixed: the prefix is added again, not detected.
        {std::string(kPrefix) + "login", std::nullopt, std::string(kPrefix) + kPrefix + "login"},
        {"Mixed Case-name", nlohmann::json::object(), std::string(kPrefix) + "Mixed Case-name"},
    };
    for (const Case& c : cases) Constants::logEvent(c.name, c.parameters);

    const auto events = appplatform::Analytics::shared()->events();
    // Fatal on a mismatch, since the loop below indexes events by the position of the case.
    ASSERT_EQ(events.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(events[i].name, cases[i].expectedName);
        // An absent dictionary stays absent; a given one, even empty, arrives as given.
        EXPECT_EQ(events[i].parameters, cases[i].parameters);
    }
    EXPECT_FALSE(events[0].userId.has_value()) << "logging an event must not set the analytics user";

    // What reaches the analytics log: no "parameters" member at all for an event without them.
    appplatform::Analytics::shared()->waitForWrites();
    std::ifstream log(foundation::dataDirectory() / "analytics.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    const auto first = nlohmann::json::parse(line);
    EXPECT_EQ(first["name"], std::string(kPrefix) + "login");
    EXPECT_FALSE(first.contains("parameters"));
    // Lines follow the order of the calls, so the second is the referral case with its two
    // parameters.
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(nlohmann::json::parse(line)["parameters"], referral);
}

}  // namespace
