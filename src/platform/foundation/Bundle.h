#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace foundation {

// The application bundle: its information dictionary and its resources folder.
class Bundle {
public:
    Bundle(nlohmann::json infoDictionary, std::string resourceDirectory);

    // The bundle the build describes ("CFBundleIdentifier", "CFBundleName",
    // "CFBundleShortVersionString"), unless a test replaced it.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);  // tests; nullptr restores the built one

    const nlohmann::json& infoDictionary() const { return info_; }
    // The entry when it is a text.
    std::optional<std::string> stringForInfoKey(const std::string& key) const;
    // Empty when the program's resources were not found.
    const std::string& resourceDirectory() const { return resources_; }
    // The full path of "<name>.<type>" in the resources folder, when that file exists.
    std::optional<std::string> path(const std::string& name, const std::string& type) const;

private:
    nlohmann::json info_;
    std::string resources_;
};

}  // namespace foundation
