#include "platform/foundation/PropertyList.h"

#include "platform/foundation/BoundedJSON.h"

namespace foundation {

namespace {

using json = nlohmann::json;

// CBOR writes a binary value's subtype as a tag, which the reader then refuses; stored data never
// needs one, so it is dropped rather than producing a file that cannot be read back.
bool hasSubtypedBinary(const json& value) {
    if (value.is_binary()) return value.get_binary().has_subtype();
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (hasSubtypedBinary(element)) return true;
        }
    }
    return false;
}

void clearSubtypes(json& value) {
    if (value.is_binary()) {
        value.get_binary().clear_subtype();
    } else if (value.is_structured()) {
        for (auto& element : value) clearSubtypes(element);
    }
}

}  // namespace

Data PropertyList::encode(const json& value) {
    if (!hasSubtypedBinary(value)) return json::to_cbor(value);
    json copy = value;
    clearSubtypes(copy);
    return json::to_cbor(copy);
}

std::optional<json> PropertyList::decode(const Data& bytes) {
    return BoundedJSON::parseCBOR(bytes);
}

}  // namespace foundation
