#include "platform/foundation/PropertyList.h"

#include <exception>
#include <string>

namespace foundation {

namespace {

using json = nlohmann::json;

// Builds the value like the library's own DOM parser, but stops at kMaxDepth.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t length) { return enter() && dom_.start_object(length); }
    bool key(json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t length) { return enter() && dom_.start_array(length); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return dom_.parse_error(position, token, error);
    }
    bool failed() const { return dom_.is_errored(); }

private:
    bool enter() { return ++depth_ <= PropertyList::kMaxDepth; }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
};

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
    json result;
    DepthLimitedBuilder builder(result);
    try {
        if (!json::sax_parse(bytes, &builder, json::input_format_t::cbor, true) || builder.failed()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // The DOM builder throws on declared sizes beyond what a container can hold.
        return std::nullopt;
    }
    return result;
}

}  // namespace foundation
