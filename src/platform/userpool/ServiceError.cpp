/*
 * Turns a failed service answer into a foundation::Error. fromResponse reads the type and message
 * from the JSON body, falls back to a response header for the type, and then looks the shortened
 * type up in a fixed table to get the numeric code. The shortened type is stored in userInfo
 * before the code is derived, so type() reads back the same text that codeForType() receives.
 * Anything it cannot recognise still produces an error, with the code Unknown. The functions share
 * no mutable state.
 */
#include "platform/userpool/ServiceError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/foundation/BoundedJSON.h"

namespace userpool {

namespace {

// Returns the first field whose name matches without regard to case, since HTTP header names are
// case-insensitive. Nothing is returned when no field matches, which differs from a field that is
// present with an empty value.
std::optional<std::string> headerValue(const foundation::HeaderFields& headers, std::string_view name) {
    for (const auto& [field, value] : headers) {
        // The lengths are compared first because std::equal takes only the start of the second
        // range and would read past a shorter name.
        if (field.size() == name.size() &&
            std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
                // std::tolower is undefined for negative values other than EOF, so a char is made
                // unsigned first.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string ServiceError::trimType(std::string_view raw) {
    // The prefix goes before the colon is searched for, so a colon inside the prefix cannot cut
    // the name short: "a:b#UserNotFoundException:x" becomes "UserNotFoundException:x" and then
    // "UserNotFoundException". Text with neither mark comes back whole.
    if (auto hash = raw.find('#'); hash != std::string_view::npos) raw.remove_prefix(hash + 1);
    if (auto colon = raw.find(':'); colon != std::string_view::npos) raw = raw.substr(0, colon);
    return std::string(raw);
}

ServiceErrorCode ServiceError::codeForType(std::string_view type) {
    // The size is spelled out, so a new row needs a larger number or the array does not compile.
    static constexpr std::array<std::pair<std::string_view, ServiceErrorCode>, 21> kTypes{{
        {"AliasExistsException", ServiceErrorCode::AliasExists},
        {"CodeDeliveryFailureException", ServiceErrorCode::CodeDeliveryFailure},
        {"CodeMismatchException", ServiceErrorCode::CodeMismatch},
        {"ExpiredCodeException", ServiceErrorCode::ExpiredCode},
        {"InternalErrorException", ServiceErrorCode::InternalError},
        {"InvalidLambdaResponseException", ServiceErrorCode::InvalidLambdaResponse},
        {"InvalidParameterException", ServiceErrorCode::InvalidParameter},
        {"InvalidPasswordException", ServiceErrorCode::InvalidPassword},
        {"LimitExceededException", ServiceErrorCode::LimitExceeded},
        {"NotAuthorizedException", ServiceErrorCode::NotAuthorized},
        {"PasswordResetRequiredException", ServiceErrorCode::PasswordResetRequired},
        {"ResourceNotFoundException", ServiceErrorCode::ResourceNotFound},
        {"TooManyFailedAttemptsException", ServiceErrorCode::TooManyFailedAttempts},
        {"TooManyRequestsException", ServiceErrorCode::TooManyRequests},
        {"UnexpectedLambdaException", ServiceErrorCode::UnexpectedLambda},
        {"UnsupportedOperationException", ServiceErrorCode::UnsupportedOperation},
        {"UnsupportedTokenTypeException", ServiceErrorCode::UnsupportedTokenType},
        {"UserLambdaValidationException", ServiceErrorCode::UserLambdaValidation},
        {"UserNotConfirmedException", ServiceErrorCode::UserNotConfirmed},
        {"UserNotFoundException", ServiceErrorCode::UserNotFound},
        {"UsernameExistsException", ServiceErrorCode::UsernameExists},
    }};
    // The match is exact and case-sensitive, so a type must go through trimType first.
    // "CodeMismatchException" gives CodeMismatch, which is 3; an unlisted or empty type falls
    // through to Unknown.
    for (const auto& [name, code] : kTypes) {
        if (name == type) return code;
    }
    return ServiceErrorCode::Unknown;
}

foundation::Error ServiceError::fromResponse(const Transport::Response& response) {
    foundation::Error error{kServiceErrorDomain, static_cast<long>(ServiceErrorCode::Unknown),
                            nlohmann::json::object()};
    // A body that does not parse becomes JSON null, which fails the object test below and leaves
    // the header as the only source of a type.
    const auto body = foundation::BoundedJSON::parse(response.body).value_or(nullptr);
    if (body.is_object()) {
        if (auto it = body.find("__type"); it != body.end()) {
            // A type that is not a string is kept unchanged. It still counts as present, so the
            // header is not consulted, and type() then returns nothing and the code stays Unknown.
            error.userInfo["__type"] =
                it->is_string() ? nlohmann::json(trimType(it->get<std::string>())) : *it;
        }
        // The JSON protocol spells the member "message"; some services send "Message".
        if (auto it = body.find("message"); it != body.end()) {
            error.userInfo["message"] = *it;
        } else if (auto upper = body.find("Message"); upper != body.end()) {
            error.userInfo["message"] = *upper;
        }
    }
    if (!error.userInfo.contains("__type")) {
        if (auto header = headerValue(response.headers, "x-amzn-ErrorType")) {
            error.userInfo["__type"] = trimType(*header);
        }
    }
    // Covers both sources at once, body and header: "UserNotFoundException" from either one sets
    // the code to 20.
    if (auto type = ServiceError::type(error)) {
        error.code = static_cast<long>(codeForType(*type));
    }
    // Only an answer that gave neither a type nor a message gets this text, so that the error
    // still says something; an HTML page with status 503 and no type header ends here.
    if (!error.userInfo.contains("__type") && !error.userInfo.contains("message")) {
        error.userInfo["NSLocalizedDescription"] =
            "The user pool answered with HTTP status " + std::to_string(response.statusCode);
    }
    return error;
}

foundation::Error ServiceError::clientError(ClientErrorCode code, std::string description) {
    return foundation::makeError(kClientErrorDomain, static_cast<long>(code), std::move(description));
}

std::optional<std::string> ServiceError::type(const foundation::Error& error) {
    auto it = error.userInfo.find("__type");
    if (it == error.userInfo.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace userpool
