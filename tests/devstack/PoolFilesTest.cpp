/*
 * Seeds a new pool in a temporary folder and keeps the text of its two files as a sound baseline.
 * A loop then overwrites one file at a time with a damaged text, expects a second seeding to
 * throw, and restores both files so that no case inherits another's damage. The link checks move
 * the sound files away and back by renames, so their order matters: the last check needs the pool
 * folder in its own place again.
 */
#include "UserPoolEmulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using devstack::UserPoolEmulator;
using nlohmann::json;

// Reads through the stream's buffer, so spaces and line ends are kept and comparisons are exact. A
// file that cannot be opened reads as an empty string.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The user pool's files are checked at start like the stack's own: a damaged one, or one the
// emulator would read but sign no one in from, is refused naming the file and `devstack reset`, and
// nothing is written; a sound one is taken as it is.
TEST(PoolFilesTest, ADamagedOrWronglyTypedPoolFileIsRefusedAtStartAndLeftAlone) {
    // The process id keeps tests running at the same time apart; the removal below clears what an
    // earlier process with the same id may have left.
    const auto data = std::filesystem::temp_directory_path() / ("devstack-pool-files-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    UserPoolEmulator::Options options;
    options.dataDir = data;
    options.poolId = "us-west-2_testPool1";
    options.clientId = "client1";
    options.lambdaEndpoint = "http://127.0.0.1:1";
    options.lambdaCredentials = {"devstack", "secret"};
    UserPoolEmulator::seed(options);  // a new pool: its files as the stack makes them
    const auto db = data / "pool" / ".cognito" / "db";
    const auto poolFile = db / "us-west-2_testPool1.json";
    const auto clientsFile = db / "clients.json";
    const auto soundPool = contentOf(poolFile);
    const auto soundClients = contentOf(clientsFile);
    // A whole record, so that each user case spoils just one field of it. The extra braces around
    // the attribute make a list of one object, which the cases reach as `[0]`.
    const json user = {{"Username", "5550100001"},
                       {"UserStatus", "CONFIRMED"},
                       {"Enabled", true},
                       {"Attributes", {{{"Name", "phone_number"}, {"Value", "+15550100001"}}}},
                       {"RefreshTokens", json::array()},
                       {"UserCreateDate", "2026-01-01T00:00:00.000Z"}};
    // Parses the baseline anew on each call, so one change never reaches another text. The user
    // goes in before `change` runs, which lets a case spoil that user.
    auto poolWith = [&](const std::function<void(json&)>& change) {
        auto pool = json::parse(soundPool);
        pool["Users"]["5550100001"] = user;
        change(pool);
        return pool.dump();
    };
    // Adds nothing to the seeded text: the case that erases `UserPoolId` counts on seeding having
    // written `client1`, as erasing a key from a null value would throw.
    auto clientsWith = [&](const std::function<void(json&)>& change) {
        auto clients = json::parse(soundClients);
        change(clients);
        return clients.dump();
    };
    // `file` is both the file overwritten and the one the error must name. The deeply nested text
    // has its brackets balanced, so it is no syntax error like the cut ones.
    const struct {
        const char* name;
        std::filesystem::path file;
        std::string text;
    } cases[] = {
        {"pool cut short", poolFile, soundPool.substr(0, soundPool.size() / 2)},
        {"pool nested too deep", poolFile, std::string(100'000, '[') + std::string(100'000, ']')},
        {"users not an object", poolFile, poolWith([](json& p) { p["Users"] = json::array(); })},
        {"another pool's options", poolFile, poolWith([](json& p) { p["Options"]["Id"] = "us-west-2_other"; })},
        {"a user's attributes not a list", poolFile, poolWith([](json& p) { p["Users"]["5550100001"]["Attributes"] = "x"; })},
        {"an attribute's value not a text", poolFile,
         poolWith([](json& p) { p["Users"]["5550100001"]["Attributes"][0]["Value"] = 5; })},
        {"a user's status not a text", poolFile, poolWith([](json& p) { p["Users"]["5550100001"]["UserStatus"] = 1; })},
        {"a date that is no date", poolFile, poolWith([](json& p) { p["Users"]["5550100001"]["UserCreateDate"] = true; })},
        {"refresh tokens not texts", poolFile, poolWith([](json& p) { p["Users"]["5550100001"]["RefreshTokens"] = {1}; })},
        {"clients not an object", clientsFile, clientsWith([](json& c) { c["Clients"] = json::array(); })},
        {"a client without its pool", clientsFile, clientsWith([](json& c) { c["Clients"]["client1"].erase("UserPoolId"); })},
        {"clients not JSON", clientsFile, "{\"Clients\": {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unnamed stream closes at the end of the statement, so the whole text is on disk
        // before seeding reads it.
        std::ofstream(c.file, std::ios::trunc) << c.text;
        try {
            UserPoolEmulator::seed(options);
            // This does not leave the loop body, so the files are still compared and restored. An
            // nlohmann exception is no `std::runtime_error`, so one let through unchanged would
            // fail the test.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.file.string()), std::string::npos) << message;
            EXPECT_NE(message.find("devstack reset"), std::string::npos) << message;
        }
        EXPECT_EQ(contentOf(c.file), c.text) << "left as it was";
        std::ofstream(poolFile, std::ios::trunc) << soundPool;
        std::ofstream(clientsFile, std::ios::trunc) << soundClients;
    }

    // A pool file at a link, or a pool folder that leads elsewhere, is refused too.
    std::filesystem::create_directories(data / "elsewhere");
    // The link leads to the sound file itself, so only the link can be the reason for the refusal.
    std::filesystem::rename(poolFile, data / "elsewhere" / "pool.json");
    std::filesystem::create_symlink(data / "elsewhere" / "pool.json", poolFile);
    EXPECT_THROW(UserPoolEmulator::seed(options), std::runtime_error);
    std::filesystem::remove(poolFile);
    std::filesystem::rename(data / "elsewhere" / "pool.json", poolFile);
    std::filesystem::rename(data / "pool", data / "elsewhere" / "pool");
    std::filesystem::create_directory_symlink(data / "elsewhere" / "pool", data / "pool");
    EXPECT_THROW(UserPoolEmulator::seed(options), std::runtime_error);
    // Removes the link and not the folder it leads to; a folder cannot be renamed onto a link that
    // still stands.
    std::filesystem::remove(data / "pool");
    std::filesystem::rename(data / "elsewhere" / "pool", data / "pool");

    // A sound pool with a person in it is taken as it is.
    std::ofstream(poolFile, std::ios::trunc) << poolWith([](json&) {});
    EXPECT_NO_THROW(UserPoolEmulator::seed(options));
    // Keys are dumped in sorted order, so the second call gives the same text as the one written.
    EXPECT_EQ(contentOf(poolFile), poolWith([](json&) {}));
    std::filesystem::remove_all(data);
}

}  // namespace
