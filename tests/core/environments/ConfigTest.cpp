/*
 * Checks the build's configuration values against a table with one column per environment. A build
 * flag selects the column that the accessors must return, while a second test checks how the
 * columns relate to one another and whether their values have the right form. The last test reads
 * the settings from several threads at once and expects them all to get the same stored objects.
 * That test depends on running before anything else in its process has read a setting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"

namespace {

// The enumerators index the values array of a setting, so their order must stay dev, stage, prod.
enum Env { kDev, kStage, kProd };

#if QUILLMORET_ENV_DEV
// An undefined macro counts as 0 in these conditions. If none of the three is set, kBuildEnv is
// never declared and the build stops with an error instead of testing the wrong column.
constexpr Env kBuildEnv = kDev;
#elif QUILLMORET_ENV_STAGE
constexpr Env kBuildEnv = kStage;
#elif QUILLMORET_ENV_PROD
constexpr Env kBuildEnv = kProd;
#endif

// States how the three values of a row must relate, so that a value copied into the wrong
// environment is noticed.
enum class Across { Distinct, DevEqualsStage, Same };

struct Setting {
    const char* name;
    // Holds the accessor and not its value, so building the table reads no setting. It returns a
    // reference, which lets the concurrency test compare addresses.
    std::function<const std::string&()> read;
    std::array<const char*, 3> values;  // dev, stage, prod
    Across across;
    // An empty value needs a pattern that allows it: "(DEV_|STAGE_|)" ends in an empty
    // alternative, which is what the prod prefix matches.
    const char* form;  // whole-text pattern every environment's value must match
};

// The table is a function-local static, built on the first call and then shared. C++ guarantees
// that this initialization happens once even if threads call at the same time, and the table is
// never changed afterwards.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"EnvironmentPrefix",
         Config::EnvironmentPrefix,
         {"DEV_", "STAGE_", ""},
         Across::Distinct,
         "(DEV_|STAGE_|)"},
        {"EnvironmentSubdomain",
         Config::EnvironmentSubdomain,
         {".dev", ".stage", ""},
         Across::Distinct,
         "(\\.dev|\\.stage|)"},
        {"CognitoIdentityUserPoolId",
         Config::CognitoIdentityUserPoolId,
         {"us-west-2_qmDevPool", "us-west-2_qmStgPool", "us-west-2_qmPrdPool"},
         Across::Distinct,
         "us-west-2_[A-Za-z0-9]{9}"},
        {"CognitoIdentityUserPoolAppClientId",
         Config::CognitoIdentityUserPoolAppClientId,
         {"vqjxxvbothd0wtflhbmuaptt0z", "n3x0pdqxryon8j1dybv7zxg02v", "dhldsun7av8bppxx71c9jeqqa3"},
         Across::Distinct,
         "[a-z0-9]{26}"},
        {"AWSCognitoUserPoolsSignInProviderKey",
         Config::AWSCognitoUserPoolsSignInProviderKey,
         {"quillmoret-dev", "quillmoret-stage", "quillmoret"},
         Across::Distinct,
         "quillmoret(-dev|-stage)?"},
        // dev talks to the local development stack, which serves plain HTTP on loopback only.
        {"webviewURL",
         Config::webviewURL,
         {"http://127.0.0.1:8480/mobile/", "https://app.stage.quillmoret.example/",
          "https://app.quillmoret.example/"},
         Across::Distinct,
         "(https://[a-z0-9.-]+|http://127\\.0\\.0\\.1:[0-9]+)/([a-z0-9-]+/)*"},
        {"IntercomAPIKey",
         Config::IntercomAPIKey,
         {"ios_sdk-8427abeec12975fd55911ea2cbd390b656a4d2ba",
          "ios_sdk-8427abeec12975fd55911ea2cbd390b656a4d2ba",
          "ios_sdk-97d529975dcb6de0703b4ab7ed013e50181d960e"},
         Across::DevEqualsStage,
         "ios_sdk-[0-9a-f]{40}"},
        {"IntercomAPPID",
         Config::IntercomAPPID,
         {"1rfc048t", "1rfc048t", "sllqyckg"},
         Across::DevEqualsStage,
         "[a-z0-9]{8}"},
        {"ChatServiceURL",
         Config::ChatServiceURL,
         {"http://127.0.0.1:8480/chat/", "https://chat.stage.quillmoret.example/chat/",
          "https://chat.quillmoret.example/chat/"},
         Across::Distinct,
         "(https://[a-z0-9.-]+|http://127\\.0\\.0\\.1:[0-9]+)/chat/"},
        {"AWSAPIURL",
         Config::AWSAPIURL,
         {"http://127.0.0.1:8480/v1/", "https://api.stage.quillmoret.example/v1/",
          "https://api.quillmoret.example/v1/"},
         Across::Distinct,
         "(https://[a-z0-9.-]+|http://127\\.0\\.0\\.1:[0-9]+)/v1/"},
        {"GOOGLESERVICE",
         Config::GOOGLESERVICE,
         {"AppPlatform-Info", "AppPlatform-Info", "AppPlatform-Info"},
         Across::Same,
         "[A-Za-z0-9-]+"},
        {"SURVEY_Q1",
         Config::SURVEY_Q1,
         {"a494e3c4b09b74a62e1d02ff25b47290", "3bccda99a8265314a680feafbb6fb51e",
          "2312d28a7705f1921c0b5f0a71bc642c"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"SURVEY_Q2",
         Config::SURVEY_Q2,
         {"d0f04f60b439d3d9a513d1fe43eb402b", "31cf9648aee7b6ec742f07ebf7ba115f",
          "540e244d5702fa58f1ed686fa8c76b45"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"SURVEY_Q3",
         Config::SURVEY_Q3,
         {"59a136a412ab33f0fcdd32ef97c08a3f", "536c53c99c3483973327d12df1b5e91c",
          "fff2b92ed5e766c9bbc2f7669c0a8ce7"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"SURVEY_Q4",
         Config::SURVEY_Q4,
         {"48fdbd09d886636727036abaedb47055", "8d0457f775599a5512dbd43b2462d2e7",
          "da70e57ad73a36a0a75bbb75649bfc76"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"SURVEY_Q5",
         Config::SURVEY_Q5,
         {"e82879ae2ef36c0872e7bb252a5e8a43", "7d2d390d6c596c4dbe89c692b258a677",
          "542badc5521a1b7316a9dbfe7fe931bf"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"SURVEY_Q6",
         Config::SURVEY_Q6,
         {"24409c2c7e6eba11fa52d3ed64d0a7f8", "7387f131091826d5f5ec48cf4e7d24fb",
          "a90579d0d7d261d4dcec2a0a99179f11"},
         Across::Distinct,
         "[0-9a-f]{32}"},
        {"DOMAIN",
         Config::DOMAIN,
         {"dev.links.quillmoret.example", "stage.links.quillmoret.example", "links.quillmoret.example"},
         Across::Distinct,
         "[a-z0-9-]+(\\.[a-z0-9-]+)+"},
        {"ANDROIDID",
         Config::ANDROIDID,
         {"com.androidapp.goquillmoret.mobile.debug", "com.androidapp.goquillmoret.mobile.debug.stage",
          "com.androidapp.goquillmoret.mobile"},
         Across::Distinct,
         "[a-z]+(\\.[a-z]+)+"},
    };
    return table;
}

TEST(Config, EverySettingHoldsThisBuildsValueInItsForm) {
    for (const Setting& setting : settings()) {
        SCOPED_TRACE(setting.name);
        const std::string& value = setting.read();
        EXPECT_EQ(value, setting.values[kBuildEnv]);
        // regex_match must consume the entire value, so the patterns need no anchors and stray
        // characters at either end fail.
        EXPECT_TRUE(std::regex_match(value, std::regex(setting.form))) << value;
    }
    // The length is 10 for "us-west-2_" plus 9 for the pool's own part.
    EXPECT_EQ(Config::CognitoIdentityUserPoolId().size(), 19u);
    // The length is 8 for "ios_sdk-" plus 40 hex digits.
    EXPECT_EQ(Config::IntercomAPIKey().size(), 48u);
    EXPECT_EQ(AWSRegionCode(Config::CognitoIdentityUserPoolRegion()), "us-west-2");
    EXPECT_EQ(Config::CognitoIdentityUserPoolRegion(), AWSRegionType::USWest2);
    // The pool id names the pool's region.
    EXPECT_EQ(Config::CognitoIdentityUserPoolId().rfind(
                  std::string(AWSRegionCode(Config::CognitoIdentityUserPoolRegion())) + "_", 0),
              0u);
}

// Each build checks its own column above; together the three builds tie the code to all three
// columns, so relations between the columns hold for the code too.
TEST(Config, EnvironmentsDifferWhereTheyMust) {
    for (const Setting& setting : settings()) {
        SCOPED_TRACE(setting.name);
        // Copying into strings makes the set compare texts instead of pointers. Duplicates
        // collapse, so the size is the number of different values.
        const std::set<std::string> distinct(setting.values.begin(), setting.values.end());
        switch (setting.across) {
            case Across::Distinct:
                EXPECT_EQ(distinct.size(), 3u);
                break;
            case Across::DevEqualsStage:
                // Compares the characters; EXPECT_EQ on two character pointers would compare
                // addresses. With dev and stage equal, a set size of 2 means that prod differs
                // from both.
                EXPECT_STREQ(setting.values[kDev], setting.values[kStage]);
                EXPECT_EQ(distinct.size(), 2u);
                break;
            case Across::Same:
                EXPECT_EQ(distinct.size(), 1u);
                break;
        }
        // Covers all three columns, so a malformed value is found even in a build for another
        // environment.
        for (const char* value : setting.values) {
            EXPECT_TRUE(std::regex_match(value, std::regex(setting.form))) << value;
        }
    }
    // No survey question id repeats, within an environment or across them.
    std::set<std::string> surveyIds;
    for (const Setting& setting : settings()) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It picks up SURVEY_Q1 to SURVEY_Q6 by name.
        if (std::string(setting.name).rfind("SURVEY_Q", 0) == 0)
            surveyIds.insert(setting.values.begin(), setting.values.end());
    }
    // Six questions with three values each give 18 ids; a single repeat would leave 17 or fewer.
    EXPECT_EQ(surveyIds.size(), 18u);
}

#if QUILLMORET_ENV_PROD
// Compiled for prod builds only, the one environment where both settings are empty.
TEST(Config, ProdLeavesPrefixAndSubdomainEmptyNotMissing) {
    EXPECT_EQ(Config::EnvironmentPrefix(), "");
    EXPECT_EQ(Config::EnvironmentSubdomain(), "");
    // An empty prefix can be joined to a name without a special case, so "login" stays "login".
    EXPECT_EQ(Config::EnvironmentPrefix() + "login", "login");
}
#endif

TEST(Config, ConcurrentFirstReadsAgree) {
    // This test runs in its own process, so these are the first reads of every setting.
    constexpr int kThreads = 8;
    // This call builds the table before any thread exists, so the threads race on the settings
    // themselves and not on the table.
    const std::size_t count = settings().size();
    // Rows and columns get their full size up front. Each thread fills its own row, so nothing is
    // reallocated or written twice and no lock is needed.
    std::vector<std::vector<const std::string*>> seen(kThreads, std::vector<const std::string*>(count));
    std::vector<AWSRegionType> regions(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds each thread until all eight have arrived, so that early starters do not finish
            // the first reads alone.
            start.arrive_and_wait();
            // Half the threads walk the table backwards so that first reads of one setting collide.
            for (std::size_t i = 0; i < count; ++i) {
                // With 19 rows, an odd thread goes from index 18 down to 0 while an even one goes
                // from 0 up to 18. Storing under k keeps a column tied to one setting whichever
                // way the thread walks.
                const std::size_t k = t % 2 ? count - 1 - i : i;
                // Keeps the address and not a copy, because equal texts alone would not show that
                // the threads share one object.
                seen[t][k] = &settings()[k].read();
            }
            regions[t] = Config::CognitoIdentityUserPoolRegion();
        });
    }
    // All threads must have finished before their rows and regions are read.
    for (auto& thread : threads) thread.join();
    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(settings()[k].name);
        for (int t = 0; t < kThreads; ++t) {
            // Equal addresses mean that the threads received the same object; the text is checked
            // separately, since a shared object could still hold a wrong value.
            EXPECT_EQ(seen[t][k], seen[0][k]) << "computed more than once";
            EXPECT_EQ(*seen[t][k], settings()[k].values[kBuildEnv]);
        }
    }
    // The region is returned as an enum value, so here the threads' results are compared by value
    // and not by address.
    EXPECT_TRUE(std::all_of(regions.begin(), regions.end(),
                            [](AWSRegionType r) { return r == AWSRegionType::USWest2; }));
}

}  // namespace
