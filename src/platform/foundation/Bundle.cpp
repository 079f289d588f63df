#include "platform/foundation/Bundle.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/BundleInfo.h"

namespace foundation {
namespace {
std::mutex gBundleMutex;
std::shared_ptr<Bundle>& overrideSlot() {
    static auto* slot = new std::shared_ptr<Bundle>();
    return *slot;
}
// The resources are found from the running program's own location, never from a path fixed at build
// time, so that an installed program does not depend on the folder it was built in: "resources"
// beside the program (the build folder's layout, also used by the test programs) or the
// installation's share folder.
std::string findResources() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto folder = exe.parent_path();
    for (const auto& candidate : {folder / "resources", folder / bundle_info::kInstalledResources}) {
        if (std::filesystem::is_directory(candidate, ec)) {
            return std::filesystem::weakly_canonical(candidate, ec).string();
        }
    }
    return {};
}

std::shared_ptr<Bundle> builtBundle() {
    static auto* built = new std::shared_ptr<Bundle>(std::make_shared<Bundle>(
        nlohmann::json{{"CFBundleIdentifier", bundle_info::kIdentifier},
                       {"CFBundleName", bundle_info::kName},
                       {"CFBundleShortVersionString", bundle_info::kShortVersion}},
        findResources()));
    return *built;
}
}  // namespace

Bundle::Bundle(nlohmann::json infoDictionary, std::string resourceDirectory)
    : info_(std::move(infoDictionary)), resources_(std::move(resourceDirectory)) {}

std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(gBundleMutex);
    if (overrideSlot()) return overrideSlot();
    return builtBundle();
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(gBundleMutex);
    overrideSlot() = std::move(bundle);
}

std::optional<std::string> Bundle::stringForInfoKey(const std::string& key) const {
    if (!info_.is_object()) return std::nullopt;
    auto it = info_.find(key);
    if (it == info_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> Bundle::path(const std::string& name, const std::string& type) const {
    std::filesystem::path p = std::filesystem::path(resources_) / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return p.string();
}

}  // namespace foundation
