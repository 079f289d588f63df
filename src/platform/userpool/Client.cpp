/*
 * Turns one service operation into an HTTP request, and its reply into either a JSON object or an
 * error. The constructor settles the transport and the logger, which send then uses for each
 * request. A reply is checked in a fixed order, transport failure, then status code, then body
 * shape, and the first check that fails ends the call with an error. The static readers at the end
 * pick typed members out of an answer and suit the parse functions given to call.
 */
#include "platform/userpool/Client.h"

#include <stdexcept>
#include <utility>

#include "platform/foundation/BoundedJSON.h"
#include "platform/userpool/URLSessionTransport.h"

namespace userpool {

namespace {
constexpr const char* kContentType = "application/x-amz-json-1.1";
constexpr const char* kTargetPrefix = "AWSCognitoIdentityProviderService.";
}  // namespace

// The transport and logger initialisers read configuration_, so it must stay declared before them
// in the class.
Client::Client(ServiceConfiguration configuration)
    : configuration_(std::move(configuration)),
      transport_(configuration_.transport() ? configuration_.transport()
                                            : std::make_shared<URLSessionTransport>()),
      logger_(configuration_.logLevel()) {}

void Client::send(const std::string& operation, const nlohmann::json& body, Completion completion) const {
    Transport::Request request;
    request.url = configuration_.endpoint();
    request.headers = {{"Content-Type", kContentType}, {"X-Amz-Target", kTargetPrefix + operation}};
    // Replace rather than throw on text that is not UTF-8: the request still goes out and the
    // service judges the value.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    logger_.debug(operation + ": sending");
    // The callback captures copies and not this, so a reply may arrive after the Client is gone.
    transport_->send(std::move(request), [operation, logger = logger_, completion = std::move(completion)](
                                             std::optional<Transport::Response> response,
                                             std::optional<foundation::Error> error) {
        // An error wins even when a response came with it; when neither came, the failure is
        // reported as a bad server response.
        if (error || !response) {
            auto failure = error.value_or(foundation::makeError(
                foundation::kURLErrorDomain, foundation::URLErrorBadServerResponse, "No answer"));
            logger.error(operation + ": failed to reach the user pool (" + failure.domain + " " +
                         std::to_string(failure.code) + ")");
            completion(std::nullopt, std::move(failure));
            return;
        }
        logger.verbose(operation + ": HTTP " + std::to_string(response->statusCode) + ", " +
                       std::to_string(response->body.size()) + " bytes");
        if (response->statusCode < 200 || response->statusCode >= 300) {
            auto failure = ServiceError::fromResponse(*response);
            logger.error(operation + ": failed with " +
                         ServiceError::type(failure).value_or("an unknown error") + " (HTTP " +
                         std::to_string(response->statusCode) + ")");
            completion(std::nullopt, std::move(failure));
            return;
        }
        // An empty body counts as an empty object, so an operation that returns nothing succeeds.
        // Text that does not parse becomes JSON null and fails the object check below, as an array
        // such as [1] does.
        auto answer = response->body.empty()
                          ? nlohmann::json::object()
                          : foundation::BoundedJSON::parse(response->body).value_or(nullptr);
        if (!answer.is_object()) {
            logger.error(operation + ": the answer is not a JSON object");
            completion(std::nullopt, ServiceError::clientError(ClientErrorCode::MalformedResponse,
                                                               operation + " answer is not a JSON object"));
            return;
        }
        logger.info(operation + ": succeeded");
        completion(std::move(answer), std::nullopt);
    });
}

std::string Client::requiredString(const nlohmann::json& object, const char* key) {
    // An empty string counts as present; a missing or non-text member throws, which call turns
    // into MalformedResponse.
    if (auto value = optionalString(object, key)) return *value;
    throw std::runtime_error(std::string("missing ") + key);
}

std::optional<std::string> Client::optionalString(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<CodeDeliveryDetails> Client::codeDeliveryDetails(const nlohmann::json& answer) {
    auto it = answer.find("CodeDeliveryDetails");
    // An empty object still yields details, with all three parts absent.
    if (it == answer.end() || !it->is_object()) return std::nullopt;
    return CodeDeliveryDetails{optionalString(*it, "Destination"), optionalString(*it, "DeliveryMedium"),
                               optionalString(*it, "AttributeName")};
}

}  // namespace userpool
