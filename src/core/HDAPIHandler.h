#pragma once

#include <memory>

#include "core/HDAPIDelegate.h"
#include "platform/foundation/URLSession.h"

// The one client of the backend's REST API. It builds each request against Config::AWSAPIURL(),
// sends it on an ephemeral session of its own and hands the raw answer to the caller on the main
// queue; it never reads an answer. It holds no state between calls.
//
// A call that cannot be sent (a missing token or device id, a body that cannot be serialised, a URL
// that does not parse) still completes, on the main queue, with an error in kHDAPIErrorDomain and
// neither data nor response, so that a caller waiting with a progress alert can end it.
class HDAPIHandler : public HDAPIDelegate {
public:
    static std::shared_ptr<HDAPIHandler> sharedInstance();

    static constexpr const char* kHDAPIErrorDomain = "QuillmoretAPIErrorDomain";
    enum ErrorCode : long { MissingArgument = 1, CannotCreateBody = 2, BadURL = 3 };

    // A request for `url` with the headers every backend call carries, in this order:
    // Content-Type, X-QM-AppVersion (when the bundle has a short version), X-QM-Model,
    // X-QM-OS-Name, X-QM-OS-Version.
    foundation::URLRequest createURLRequest(const foundation::URL& url, const std::string& httpMethod) const;

    void getCurrentTerms(HDAPICompletionHandler completionHandler) override;
    void updateDevicePushId(const std::optional<std::string>& deviceId, const std::optional<std::string>& token,
                            HDAPICompletionHandler completionHandler) override;
    void setNewUsernameAndPassword(const std::string& oldUsername, HDAPICompletionHandler completionHandler) override;
    void precheck(const User& user, HDAPICompletionHandler completionHandler) override;
    void fetchMobileState(const std::optional<std::string>& token, HDAPICompletionHandler completionHandler) override;
    void fetchBudget(const std::optional<std::string>& token, HDAPICompletionHandler completionHandler) override;
    void submitSurvey(const std::optional<std::string>& token, const std::vector<nlohmann::json>& data,
                      HDAPICompletionHandler completionHandler) override;
    void submitBudget(const std::optional<std::string>& token, const Budget& data,
                      HDAPICompletionHandler completionHandler) override;

private:
    HDAPIHandler() = default;

    // Sends `method` to Config::AWSAPIURL() + `path` with the standard headers, the token (when
    // given) as "Authorization" and `body` (when given).
    void send(const std::string& path, const std::string& method, const std::optional<std::string>& token,
              const std::optional<foundation::Data>& body, HDAPICompletionHandler completionHandler) const;
};
