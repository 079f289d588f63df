/*
 * Reads the app options from an XML property list and validates them. fromFile has
 * readPropertyList bound and parse the file and toJSON copy the libplist tree into JSON, then
 * hands the result to fromDictionary, which can also be called directly. Failure at any stage
 * gives an empty optional, so a caller never sees partly filled options, nor learns which stage
 * refused them.
 */
#include "platform/appplatform/Options.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace appplatform {
namespace {

using json = nlohmann::json;

// The options file is small; anything much larger is not one.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;
// Bounds the recursion of toJSON, and with it the stack it uses. The root has depth 0, so a node
// at depth 32 is still converted, while one at depth 33 makes the whole conversion fail.
constexpr int kMaxDepth = 32;

// Meant for the root only: plist_free releases a node with everything below it.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Takes ownership of the text, so the caller must not use or free it afterwards; null becomes an
// empty string.
std::string takeString(char* text) {
    std::string out = text ? text : "";
    std::free(text);  // libplist hands out malloc'd copies
    return out;
}

std::optional<json> toJSON(plist_t node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return json(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Negative <integer>s come back as their two's-complement bit pattern.
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                // For example -1 arrives as 18446744073709551615, which is above the signed
                // maximum, and the cast turns it back into -1. Values up to 9223372036854775807
                // stay unsigned.
                return json(static_cast<std::int64_t>(value));
            }
            return json(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return json(value);
        }
        case PLIST_STRING: {
            // The copying getter asserts (aborting the process) on a text that holds U+0000; read
            // the length-aware pointer instead. No option has such a text.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The char_traits length stops at the first zero byte: a text of 4 bytes with a zero
            // as its third counts 2, differs from 4 and is refused.
            if (text == nullptr || std::char_traits<char>::length(text) != length) return std::nullopt;
            return json(std::string(text, length));
        }
        case PLIST_ARRAY: {
            json array = json::array();
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                auto item = toJSON(plist_array_get_item(node, i), depth + 1);
                // One item that cannot be converted fails the whole array rather than being left
                // out, which would shift the items after it.
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return array;
        }
        case PLIST_DICT: {
            json object = json::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                // The key is a copy to be freed here, while the value still belongs to the tree. A
                // null value marks the end of the dictionary.
                plist_dict_next_item(node, iter, &key, &value);
                if (value == nullptr) {
                    std::free(key);
                    break;
                }
                // Frees the key before the conversion below, which may leave the function early.
                std::string name = takeString(key);
                auto item = toJSON(value, depth + 1);
                if (!item) {
                    // The iterator is a separate allocation that the tree does not own, so both
                    // ways out of the loop free it.
                    std::free(iter);
                    return std::nullopt;
                }
                object[name] = std::move(*item);
            }
            std::free(iter);
            return object;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            // The bytes are copied into the vector first, since the buffer from libplist is freed
            // on the next line.
            json::binary_t binary(std::vector<std::uint8_t>(bytes, bytes + length));
            std::free(bytes);
            return json::binary(std::move(binary));
        }
        default:
            // Dates and keyed-archive UIDs have no place in the options.
            return std::nullopt;
    }
}

std::optional<json> readPropertyList(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before anything is read, so an oversized file is not loaded into memory.
    // A missing file ends here too, through ec.
    if (ec || size == 0 || size > kMaxFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The options file is XML. libplist's binary reader can make dictionary keys that hold U+0000,
    // and its only key getter asserts (aborting the process) on them.
    if (bytes.starts_with("bplist")) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) return std::nullopt;
    // Owns the tree from here on, so it is freed on success, on refusal and if toJSON throws. That
    // is possible because toJSON copies all it returns.
    PlistHandle owner(root);
    return toJSON(root, 0);
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> requiredText(const json& dictionary, const char* key) {
    const auto it = dictionary.find(key);
    // The type test has to come before get_ref, which throws on a value that is not a string. A
    // missing entry, a wrong type and an empty text all count as absent.
    if (it == dictionary.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

std::optional<Options> Options::fromDictionary(const json& dictionary) {
    if (!dictionary.is_object()) return std::nullopt;
    Options options;
    auto apiKey = requiredText(dictionary, "API_KEY");
    auto sender = requiredText(dictionary, "SENDER_ID");
    auto bundle = requiredText(dictionary, "BUNDLE_ID");
    auto project = requiredText(dictionary, "PROJECT_ID");
    // All four texts are checked before any is moved out, as dereferencing an empty optional is
    // undefined.
    if (!apiKey || !sender || !bundle || !project) return std::nullopt;
    options.apiKey = std::move(*apiKey);
    options.senderID = std::move(*sender);
    options.bundleID = std::move(*bundle);
    options.projectID = std::move(*project);

    // Optional entry: when absent the list stays empty, but when present it must be well formed. A
    // single domain that is empty or not a string refuses the options as a whole.
    if (const auto domains = dictionary.find("DYNAMIC_LINK_DOMAINS"); domains != dictionary.end()) {
        if (!domains->is_array()) return std::nullopt;
        for (const auto& domain : *domains) {
            if (!domain.is_string() || domain.get_ref<const std::string&>().empty()) return std::nullopt;
            options.dynamicLinkDomains.push_back(lowercase(domain.get<std::string>()));
        }
    }
    if (const auto scheme = dictionary.find("URL_SCHEME"); scheme != dictionary.end()) {
        if (!scheme->is_string()) return std::nullopt;
        // An empty scheme is accepted, unlike an empty domain; DynamicLinks then matches no
        // custom-scheme URL.
        options.deepLinkURLScheme = lowercase(scheme->get<std::string>());
    }
    // Keeps every entry as it was given, including those not read above and the domains in their
    // original case.
    options.dictionary = dictionary;
    return options;
}

std::optional<Options> Options::fromFile(const std::filesystem::path& path) {
    const auto dictionary = readPropertyList(path);
    if (!dictionary) return std::nullopt;
    // A property list whose root is not a dictionary, such as an array, gets this far and is
    // refused by the is_object test there.
    return fromDictionary(*dictionary);
}

}  // namespace appplatform
