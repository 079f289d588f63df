#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/UIDevice.h"
#include "platform/foundation/Device.h"

namespace {

// The machine field as uname leaves it: the identifier, then zero bytes up to 256.
std::string machineField(const std::string& identifier) {
    std::string field = identifier;
    field.resize(256, '\0');
    return field;
}

// An environment lookup over a fixed map that counts how often it is asked.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    int lookups = 0;
    std::optional<std::string> operator()(const char* key) {
        ++lookups;
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

TEST(UIDevice, KnownIdentifiersGiveTheirNamesOthersComeBackUnchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"iPhone5,1", "iPhone 5"},
        {"iPhone5,4", "iPhone 5c"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone8,4", "iPhone SE"},
        {"iPhone9,4", "iPhone 7 Plus"},
        {"iPhone10,5", "iPhone 8 Plus"},
        {"iPhone10,6", "iPhone X"},
        {"iPad5,2", "iPad Mini 4"},
        {"iPad6,12", "iPad 5"},
        {"iPad4,9", "iPad Mini 3"},
        {"iPad6,4", "iPad Pro 9.7 Inch"},
        {"iPad7,2", "iPad Pro 12.9 Inch 2. Generation"},
        {"iPad7,4", "iPad Pro 10.5 Inch"},
        // Not in the table: the raw identifier, however close it is to a listed one.
        {"iPhone11,8", "iPhone11,8"},
        {"iphone10,6", "iphone10,6"},
        {"iPhone10,6 ", "iPhone10,6 "},
        {"iPad6,1", "iPad6,1"},
        {"iPhone1", "iPhone1"},
        {"arm64", "arm64"},
        {"", ""},
    };
    for (const auto& [identifier, name] : cases) {
        FakeEnvironment environment;
        EXPECT_EQ(UIDevice::modelNameFor(machineField(identifier), std::ref(environment)), name)
            << identifier;
        EXPECT_EQ(environment.lookups, 0) << "the environment is read only on a simulator";
    }
}

TEST(UIDevice, ZeroBytesAnywhereInTheFieldAreSkipped) {
    FakeEnvironment environment;
    EXPECT_EQ(UIDevice::modelNameFor(std::string("iPh\0one10,6", 11), std::ref(environment)), "iPhone X");
    EXPECT_EQ(UIDevice::modelNameFor(std::string(256, '\0'), std::ref(environment)), "");
    EXPECT_EQ(UIDevice::modelNameFor("", std::ref(environment)), "");
}

TEST(UIDevice, SimulatorNamesTheSimulatedDevice) {
    struct Case {
        const char* machine;
        std::optional<std::string> simulated;  // SIMULATOR_MODEL_IDENTIFIER, nullopt = unset
        std::string name;
    };
    const std::vector<Case> cases = {
        {"x86_64", "iPhone10,3", "Simulator iPhone X"},
        {"i386", "iPad7,5", "Simulator iPad 6"},
        {"x86_64", std::nullopt, "Simulator iOS"},
        {"i386", std::nullopt, "Simulator iOS"},
        {"x86_64", "iPhone11,8", "Simulator iPhone11,8"},
        {"x86_64", "", "Simulator "},  // set but empty: no "iOS" in its place
        // A simulator claiming to simulate a simulator still ends, after one step.
        {"x86_64", "x86_64", "Simulator x86_64"},
        {"i386", "i386", "Simulator i386"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " / " + c.simulated.value_or("<unset>"));
        FakeEnvironment environment;
        if (c.simulated) environment.values["SIMULATOR_MODEL_IDENTIFIER"] = *c.simulated;
        EXPECT_EQ(UIDevice::modelNameFor(machineField(c.machine), std::ref(environment)), c.name);
        EXPECT_EQ(environment.lookups, 1);
    }
}

TEST(UIDevice, ModelNameIsWorkedOutOnceFromThisHostAndKept) {
    ::setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone10,3", 1);
    const std::string expected = UIDevice::modelNameFor(
        foundation::Device::rawMachineField(), [](const char* key) -> std::optional<std::string> {
            const char* value = std::getenv(key);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });

    // This test runs in its own process, so these are the first reads.
    constexpr int kThreads = 8;
    std::vector<const std::string*> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = &UIDevice::modelName();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string* name : seen) {
        EXPECT_EQ(name, seen[0]);
        EXPECT_EQ(*name, expected);
    }

    // A later change to the environment does not reach the stored name.
    ::setenv("SIMULATOR_MODEL_IDENTIFIER", "iPad7,4", 1);
    EXPECT_EQ(UIDevice::modelName(), expected);
    ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
}

TEST(UIDevice, SystemNameAndVersionComeFromTheHost) {
    EXPECT_EQ(UIDevice::systemName(), foundation::Device::systemName());
    EXPECT_EQ(UIDevice::systemVersion(), foundation::Device::systemVersion());
    EXPECT_FALSE(UIDevice::systemName().empty());
}

}  // namespace
