#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/userpool/Transport.h"

namespace userpool {

// Errors the service answers with carry this domain; their userInfo holds "__type" (the error type
// without namespace prefix or trailing detail) and "message", as the service sent them.
inline constexpr const char* kServiceErrorDomain = "com.amazonaws.AWSCognitoIdentityProviderErrorDomain";
// Errors the client raises itself (no "__type"; NSLocalizedDescription says what went wrong).
inline constexpr const char* kClientErrorDomain = "com.quillmoret.userpool.ClientErrorDomain";

// Codes of kServiceErrorDomain, one per error type the pool answers with; Unknown for the rest.
enum class ServiceErrorCode : long {
    Unknown = 0,
    AliasExists,
    CodeDeliveryFailure,
    CodeMismatch,
    ExpiredCode,
    InternalError,
    InvalidLambdaResponse,
    InvalidParameter,
    InvalidPassword,
    LimitExceeded,
    NotAuthorized,
    PasswordResetRequired,
    ResourceNotFound,
    TooManyFailedAttempts,
    TooManyRequests,
    UnexpectedLambda,
    UnsupportedOperation,
    UnsupportedTokenType,
    UserLambdaValidation,
    UserNotConfirmed,
    UserNotFound,
    UsernameExists,
};

// Codes of kClientErrorDomain.
enum class ClientErrorCode : long {
    MalformedResponse = 1,     // a success answer the client cannot read
    NotAuthenticated = 2,      // no session, and no one to ask for a password
    UnsupportedChallenge = 3,  // the pool asked for a sign-in step this client does not take
};

class ServiceError {
  public:
    // The error for an answer whose status is not 2xx.
    static foundation::Error fromResponse(const Transport::Response& response);
    // "com.amazonaws#CodeMismatchException:http://..." -> "CodeMismatchException".
    static std::string trimType(std::string_view raw);
    static ServiceErrorCode codeForType(std::string_view type);
    static foundation::Error clientError(ClientErrorCode code, std::string description);
    // The "__type" of an error when it holds a text.
    static std::optional<std::string> type(const foundation::Error& error);
};

}  // namespace userpool
