#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace foundation {

// An error as the platform reports it: a domain, a code and a user-information dictionary.
struct Error {
    std::string domain;
    long code = 0;
    nlohmann::json userInfo = nlohmann::json::object();

    // userInfo["NSLocalizedDescription"] when it is a text, else "<domain> error <code>".
    std::string localizedDescription() const;
};

// Domains and codes of the URL loading system.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorBadServerResponse = -1011,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorAppTransportSecurityRequiresSecureConnection = -1022,
};

Error makeError(std::string domain, long code, std::string description);

}  // namespace foundation
