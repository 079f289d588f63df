/*
 * Turns the machine identifier reported by the platform into a readable model name through a fixed
 * table, and passes the system name and version straight on. modelName() feeds the real machine
 * field and process environment to modelNameFor(), which drops zero bytes and leaves the lookup to
 * mapToDevice(). The lookup itself reads no global state, so its result depends on its arguments
 * alone.
 */
#include "core/UIDevice.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Device.h"

namespace {

struct ModelRow {
    std::array<std::string_view, 3> identifiers;  // unused slots stay empty
    std::string_view name;
};

// Searched in order; the first whole, case-sensitive match wins.
constexpr ModelRow kModels[] = {
    {{"iPhone5,1", "iPhone5,2"}, "iPhone 5"},
    {{"iPhone5,3", "iPhone5,4"}, "iPhone 5c"},
    {{"iPhone6,1", "iPhone6,2"}, "iPhone 5s"},
    {{"iPhone7,2"}, "iPhone 6"},
    {{"iPhone7,1"}, "iPhone 6 Plus"},
    {{"iPhone8,1"}, "iPhone 6s"},
    {{"iPhone8,2"}, "iPhone 6s Plus"},
    {{"iPhone9,1", "iPhone9,3"}, "iPhone 7"},
    {{"iPhone9,2", "iPhone9,4"}, "iPhone 7 Plus"},
    {{"iPhone8,4"}, "iPhone SE"},
    {{"iPhone10,1", "iPhone10,4"}, "iPhone 8"},
    {{"iPhone10,2", "iPhone10,5"}, "iPhone 8 Plus"},
    {{"iPhone10,3", "iPhone10,6"}, "iPhone X"},
    {{"iPad5,3", "iPad5,4"}, "iPad Air 2"},
    {{"iPad6,11", "iPad6,12"}, "iPad 5"},
    {{"iPad7,5", "iPad7,6"}, "iPad 6"},
    {{"iPad4,4", "iPad4,5", "iPad4,6"}, "iPad Mini 2"},
    {{"iPad4,7", "iPad4,8", "iPad4,9"}, "iPad Mini 3"},
    {{"iPad5,1", "iPad5,2"}, "iPad Mini 4"},
    {{"iPad6,3", "iPad6,4"}, "iPad Pro 9.7 Inch"},
    {{"iPad6,7", "iPad6,8"}, "iPad Pro 12.9 Inch"},
    {{"iPad7,1", "iPad7,2"}, "iPad Pro 12.9 Inch 2. Generation"},
    {{"iPad7,3", "iPad7,4"}, "iPad Pro 10.5 Inch"},
};

using Environment = std::function<std::optional<std::string>(const char*)>;

// `simulatorAllowed` is false for the simulated device's own identifier, so a simulator that claims
// to simulate a simulator ends after one step ("Simulator x86_64") instead of looping.
std::string mapToDevice(const std::string& identifier, const Environment& environment,
                        bool simulatorAllowed) {
    // Spare slots in the table are empty, so without this check an empty identifier would match
    // the first row's third slot and come back as "iPhone 5".
    if (!identifier.empty()) {
        for (const ModelRow& row : kModels) {
            for (std::string_view candidate : row.identifiers) {
                if (candidate == identifier) return std::string(row.name);
            }
        }
    }
    if (simulatorAllowed && (identifier == "i386" || identifier == "x86_64")) {
        // With the variable unset the result is "Simulator iOS", because "iOS" is in no row and
        // returns unchanged; "iPhone10,5" gives "Simulator iPhone 8 Plus".
        const std::string simulated = environment("SIMULATOR_MODEL_IDENTIFIER").value_or("iOS");
        return "Simulator " + mapToDevice(simulated, environment, false);
    }
    return identifier;
}

}  // namespace

std::string UIDevice::modelNameFor(const std::string& machineField, const Environment& environment) {
    std::string identifier;
    for (char byte : machineField) {
        // A zero byte left in the text would count towards its length and make every comparison
        // with a table row fail.
        if (byte != '\0') identifier.push_back(byte);
    }
    return mapToDevice(identifier, environment, true);
}

// Concurrent first callers wait for one initialisation of the static; later changes to the
// environment have no effect.
const std::string& UIDevice::modelName() {
    // Never destroyed: request builders on worker threads may still read it while the process exits.
    static const std::string& name = *new std::string(modelNameFor(
        foundation::Device::rawMachineField(), [](const char* key) -> std::optional<std::string> {
            const char* value = std::getenv(key);
            // Constructing a std::string from a null pointer is undefined, so null has to become
            // nullopt first.
            if (!value) return std::nullopt;
            return std::string(value);
        }));
    return name;
}

std::string UIDevice::systemName() {
    return foundation::Device::systemName();
}

std::string UIDevice::systemVersion() {
    return foundation::Device::systemVersion();
}
