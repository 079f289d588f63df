#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/URLSession.h"

namespace fuzz {

// A backend answer from fuzz input: the first byte picks the status (mostly 200, so the body is
// read), the rest is the body.
struct BackendAnswer {
    foundation::Data body;
    foundation::HTTPURLResponse response;
};

inline BackendAnswer backendAnswer(const std::uint8_t* data, std::size_t size) {
    static constexpr long kStatuses[] = {200, 200, 200, 200, 200, 200, 401, 500};
    BackendAnswer answer;
    answer.response.url = *foundation::URL::parse("https://api.example.test/v1/x");
    answer.response.statusCode = size ? kStatuses[data[0] % 8] : 200;
    if (size) answer.body.assign(data + 1, data + size);
    return answer;
}

}  // namespace fuzz
