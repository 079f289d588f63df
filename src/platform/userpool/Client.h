#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/userpool/CodeDeliveryDetails.h"
#include "platform/userpool/Logger.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/ServiceError.h"
#include "platform/userpool/Task.h"
#include "platform/userpool/TaskCompletionSource.h"
#include "platform/userpool/Transport.h"

namespace userpool {

// The service's JSON protocol: each operation is a POST of a JSON object to the endpoint with
// "Content-Type: application/x-amz-json-1.1" and "X-Amz-Target: AWSCognitoIdentityProviderService.<Op>".
// A 2xx answer carries the result object; any other status an error (see ServiceError).
class Client {
  public:
    using Completion =
        std::function<void(std::optional<nlohmann::json> answer, std::optional<foundation::Error> error)>;

    explicit Client(ServiceConfiguration configuration);

    // Sends one operation; `completion` runs exactly once, on a worker thread.
    void send(const std::string& operation, const nlohmann::json& body, Completion completion) const;

    // Sends one operation and completes the returned task with parse(answer). A `parse` that throws
    // (a member missing or of the wrong kind) completes it with ClientErrorCode::MalformedResponse.
    template <typename T>
    Task<T> call(const std::string& operation, const nlohmann::json& body,
                 std::function<T(const nlohmann::json&)> parse) const {
        TaskCompletionSource<T> source;
        send(operation, body,
             [source, operation, parse = std::move(parse), logger = logger_](
                 std::optional<nlohmann::json> answer, std::optional<foundation::Error> error) {
                 if (error) {
                     source.setError(std::move(*error));
                     return;
                 }
                 try {
                     source.setResult(parse(*answer));
                 } catch (const std::exception&) {
                     logger.error(operation + ": the answer lacks what the client needs");
                     source.setError(ServiceError::clientError(ClientErrorCode::MalformedResponse,
                                                               operation + " answer could not be read"));
                 }
             });
        return source.task();
    }

    const ServiceConfiguration& configuration() const { return configuration_; }
    const Logger& logger() const { return logger_; }

    // Readers for answer members. required* throw std::runtime_error when the member is missing or
    // not a text; optional* give nothing then.
    static std::string requiredString(const nlohmann::json& object, const char* key);
    static std::optional<std::string> optionalString(const nlohmann::json& object, const char* key);
    static std::optional<CodeDeliveryDetails> codeDeliveryDetails(const nlohmann::json& answer);

  private:
    ServiceConfiguration configuration_;
    std::shared_ptr<Transport> transport_;
    Logger logger_;
};

}  // namespace userpool
