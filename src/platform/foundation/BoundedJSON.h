#pragma once

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"

namespace foundation {

// The one way to read JSON text or CBOR that came from outside the process (a server's answer, a
// file, a token, a push). The library's parser itself keeps its own stack, but copying, comparing,
// printing and destroying a value recurse once per level of nesting: a hostile input of a few
// thousand nested arrays would exhaust the stack later, far from where it was read. The decoder
// refuses nesting deeper than kMaxDepth while it reads, before any value of that depth is built.
class BoundedJSON {
  public:
    static constexpr std::size_t kMaxDepth = 256;

    // Nothing when the text is not one complete JSON value within kMaxDepth; never throws. Any
    // nlohmann::basic_json type may be asked for (the budget reads numbers as long double).
    template <typename Json = nlohmann::json>
    static std::optional<Json> parse(std::string_view text) {
        return read<Json>(text, nlohmann::json::input_format_t::json);
    }
    template <typename Json = nlohmann::json>
    static std::optional<Json> parse(const Data& bytes) {
        return parse<Json>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // The same for one CBOR item (the stored form of user defaults and keyed archives).
    static std::optional<nlohmann::json> parseCBOR(const Data& bytes) {
        return read<nlohmann::json>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            nlohmann::json::input_format_t::cbor);
    }

  private:
    // Builds the value like the library's own DOM parser, but stops at kMaxDepth.
    template <typename Json>
    class Builder {
      public:
        explicit Builder(Json& result) : dom_(result, false) {}

        bool null() { return dom_.null(); }
        bool boolean(bool value) { return dom_.boolean(value); }
        bool number_integer(typename Json::number_integer_t value) { return dom_.number_integer(value); }
        bool number_unsigned(typename Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
        bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
            return dom_.number_float(value, text);
        }
        bool string(typename Json::string_t& value) { return dom_.string(value); }
        bool binary(typename Json::binary_t& value) { return dom_.binary(value); }
        bool start_object(std::size_t length) { return enter() && dom_.start_object(length); }
        bool key(typename Json::string_t& value) { return dom_.key(value); }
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
        bool enter() { return ++depth_ <= kMaxDepth; }

        nlohmann::detail::json_sax_dom_parser<Json> dom_;
        std::size_t depth_ = 0;
    };

    template <typename Json>
    static std::optional<Json> read(std::string_view input, nlohmann::json::input_format_t format) {
        Json result;
        Builder<Json> builder(result);
        try {
            if (!Json::sax_parse(input.begin(), input.end(), &builder, format, true) || builder.failed()) {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            // The DOM builder throws on declared sizes beyond what a container can hold.
            return std::nullopt;
        }
        return result;
    }
};

}  // namespace foundation
