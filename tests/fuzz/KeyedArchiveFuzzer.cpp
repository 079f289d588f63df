// Keyed archives (the stored form of the cached mobile state and other objects).
#include "FuzzEnvironment.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::bytes(data, size);
    if (auto dictionary = foundation::KeyedUnarchiver::unarchivedDictionary(bytes)) {
        foundation::KeyedArchiver::archivedDictionary(*dictionary);
        // Strings in the archive may hold invalid UTF-8, on which dump() throws by default; the
        // replace handler substitutes such bytes, so the dump goes through.
        dictionary->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (auto archive = foundation::KeyedUnarchiver::open(bytes)) {
        // Each key goes through every decoder whatever type is stored under it, so absent keys and
        // values of the wrong type are asked for as well as matching ones.
        for (const char* key : {"username", "root", "state", ""}) {
            archive->containsValue(key);
            archive->decodeString(key);
            archive->decodeBool(key);
            archive->decodeInteger(key);
            archive->decodeDouble(key);
            archive->decodeData(key);
            archive->decodeObject(key);
        }
    }
    return 0;
}
