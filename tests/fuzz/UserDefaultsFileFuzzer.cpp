// The user-defaults file as found at start: read, every value read back in each kind, and a change
// written.
#include "FuzzEnvironment.h"
#include "platform/foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    // The input becomes the defaults file before the store opens it, so parsing starts from
    // arbitrary bytes.
    const auto path = environment.file("defaults.cbor", data, size);
    auto defaults = foundation::UserDefaults::withFile(path);
    const auto values = defaults->dictionaryRepresentation();
    // Iterates over a named local, because items() only refers to its object and a temporary could
    // be gone before the loop ends.
    for (const auto& [key, value] : values.items()) {
        defaults->string(key);
        defaults->integer(key);
        defaults->boolValue(key);
        defaults->doubleValue(key);
        defaults->data(key);
        defaults->object(key);
    }
    defaults->set("fuzz", "value");
    std::error_code ec;
    // The folder is shared between runs, so set-aside files would pile up. The error code keeps a
    // failed opening or removal from throwing.
    for (const auto& entry : std::filesystem::directory_iterator(environment.folder(), ec)) {
        if (entry.path().filename().string().starts_with("defaults.cbor.corrupt")) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
    return 0;
}
