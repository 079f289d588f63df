/*
 * Sends a pool request as an HTTP POST through a URL session and translates the outcome into the
 * transport's own types. The request's headers and body are copied over unchanged, and the
 * session's callback hands the completion either a response or an error, not both.
 */
#include "platform/userpool/URLSessionTransport.h"

#include <utility>

#include "platform/dispatch/WorkerPool.h"

namespace userpool {

// The session gets a worker queue of its own to call back on, which keeps answers off the thread
// that called send().
URLSessionTransport::URLSessionTransport()
    : session_(foundation::URLSession::ephemeral(std::make_shared<dispatch::WorkerQueue>())) {}

void URLSessionTransport::send(Request request, Completion completion) {
    auto url = foundation::URL::parse(request.url);
    if (!url) {
        completion(std::nullopt,
                   foundation::makeError(foundation::kURLErrorDomain, foundation::URLErrorBadURL,
                                         "The user-pool endpoint is not a URL"));
        return;
    }
    foundation::URLRequest urlRequest(*url);
    urlRequest.httpMethod = "POST";
    // Sign-in answers must come from the service, so a locally cached one is not accepted.
    urlRequest.cachePolicy = foundation::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    // setValue takes the value first and the field name second.
    for (const auto& [field, value] : request.headers) urlRequest.setValue(value, field);
    urlRequest.httpBody = foundation::dataFromString(request.body);
    session_
        ->dataTask(std::move(urlRequest),
                   [completion = std::move(completion)](std::optional<foundation::Data> data,
                                                        std::optional<foundation::HTTPURLResponse> response,
                                                        std::optional<foundation::Error> error) {
                       // Only a missing answer is an error here. A status such as 400 is delivered
                       // as a normal response, so the receiver has to check statusCode.
                       if (error || !response) {
                           completion(std::nullopt,
                                      error.value_or(foundation::makeError(
                                          foundation::kURLErrorDomain, foundation::URLErrorBadServerResponse,
                                          "The user pool gave no answer")));
                           return;
                       }
                       Response answer;
                       answer.statusCode = response->statusCode;
                       answer.headers = response->headers;
                       // An answer without data keeps the empty default body.
                       if (data) answer.body = foundation::stringFromData(*data);
                       completion(std::move(answer), std::nullopt);
                   })
        ->resume();
}

}  // namespace userpool
