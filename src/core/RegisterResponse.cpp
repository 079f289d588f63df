#include "core/RegisterResponse.h"

#include <utility>

namespace {
std::optional<std::string> textUnder(const nlohmann::json& userInfo, const char* key) {
    if (!userInfo.is_object()) return std::nullopt;
    const auto it = userInfo.find(key);
    if (it == userInfo.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

RegisterResponse::RegisterResponse(std::optional<Status> status, std::optional<std::string> exception,
                                   std::optional<std::string> message)
    : status(status), exception(std::move(exception)), message(std::move(message)) {}

std::shared_ptr<RegisterResponse> RegisterResponse::failure(const foundation::Error& error) {
    auto response = std::make_shared<RegisterResponse>(Status::ERROR, textUnder(error.userInfo, "__type"),
                                                       textUnder(error.userInfo, "message"));
    // The pool's own refusals come in its service domain; the URL loading system's errors mean
    // the request never got an answer.
    response->unreached = error.domain == foundation::kURLErrorDomain;
    return response;
}
