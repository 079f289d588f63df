// The user pool's error answers: body and the error-type header.
#include "FuzzEnvironment.h"
#include "platform/userpool/ServiceError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    userpool::Transport::Response response;
    response.statusCode = 400;
    const auto input = fuzz::text(data, size);
    // Up to the first newline: the x-amzn-ErrorType header; the rest: the body.
    const auto newline = input.find('\n');
    if (newline != std::string_view::npos) {
        response.headers.push_back({"x-amzn-ErrorType", std::string(input.substr(0, newline))});
        response.body = std::string(input.substr(newline + 1));
    } else {
        response.body = std::string(input);
    }
    auto error = userpool::ServiceError::fromResponse(response);
    userpool::ServiceError::type(error);
    error.localizedDescription();
    return 0;
}
