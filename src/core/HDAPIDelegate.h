/*
 * Lets callers use the backend without knowing how requests are built or sent. Methods return
 * nothing: the outcome arrives later through the completion handler, as raw data, response and
 * error that the caller interprets. Operations on behalf of a signed-in user take the token as an
 * argument, so the interface itself offers no way to store one.
 */
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URLSession.h"

// Both types appear by reference only, so a declaration is enough and includers do not depend on
// their headers.
class User;
struct Budget;

// The raw answer of a backend request: body, HTTP response and error, as the transport gave them.
using HDAPICompletionHandler = std::function<void(std::optional<foundation::Data> data,
                                                  std::optional<foundation::HTTPURLResponse> response,
                                                  std::optional<foundation::Error> error)>;

// The backend's REST operations. Every completion runs once, on the main queue.
class HDAPIDelegate {
public:
    virtual ~HDAPIDelegate() = default;

    virtual void getCurrentTerms(HDAPICompletionHandler completionHandler) = 0;
    // Both texts are optional so that callers can pass on what they have; HDAPIHandler answers a
    // missing one with an error instead of a request.
    virtual void updateDevicePushId(const std::optional<std::string>& deviceId, const std::optional<std::string>& token,
                                    HDAPICompletionHandler completionHandler) = 0;
    virtual void setNewUsernameAndPassword(const std::string& oldUsername,
                                           HDAPICompletionHandler completionHandler) = 0;
    virtual void precheck(const User& user, HDAPICompletionHandler completionHandler) = 0;
    virtual void fetchMobileState(const std::optional<std::string>& token,
                                  HDAPICompletionHandler completionHandler) = 0;
    virtual void submitSurvey(const std::optional<std::string>& token, const std::vector<nlohmann::json>& data,
                              HDAPICompletionHandler completionHandler) = 0;
    virtual void fetchBudget(const std::optional<std::string>& token, HDAPICompletionHandler completionHandler) = 0;
    virtual void submitBudget(const std::optional<std::string>& token, const Budget& data,
                              HDAPICompletionHandler completionHandler) = 0;
};
