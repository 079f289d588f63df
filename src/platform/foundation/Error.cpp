/*
 * Builds errors and words them: makeError() stores its description under the userInfo key that
 * localizedDescription() tries first.
 */
#include "platform/foundation/Error.h"

namespace foundation {

std::string Error::localizedDescription() const {
    // On a userInfo that is not an object, find() gives end(), so the fallback text applies.
    auto it = userInfo.find("NSLocalizedDescription");
    if (it != userInfo.end() && it->is_string()) return it->get<std::string>();
    return domain + " error " + std::to_string(code);
}

Error makeError(std::string domain, long code, std::string description) {
    Error error{std::move(domain), code, nlohmann::json::object()};
    error.userInfo["NSLocalizedDescription"] = std::move(description);
    return error;
}

}  // namespace foundation
