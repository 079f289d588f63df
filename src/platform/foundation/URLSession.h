#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace foundation {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
    // The platform's raw values. ReloadIgnoringLocalAndRemoteCacheData also keeps intermediate
    // caches from answering.
    enum class CachePolicy {
        UseProtocolCachePolicy = 0,
        ReloadIgnoringLocalCacheData = 1,
        ReloadIgnoringLocalAndRemoteCacheData = 4,
    };

    explicit URLRequest(URL url) : url(std::move(url)) {}

    URL url;
    std::string httpMethod = "GET";
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60.0;
    std::optional<Data> httpBody;

    // Sets a header field, replacing a field of the same name (compared without case) in place;
    // a new field goes after the ones already set, so fields keep the order in which they were set
    // and go out in that order. An empty value is sent as an empty field. "Content-Length" is
    // always the body's own; a name or value that could break the header block fails the task.
    void setValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
    const HeaderFields& allHTTPHeaderFields() const { return headers_; }

private:
    HeaderFields headers_;
};

struct HTTPURLResponse {
    URL url;  // after any redirects
    long statusCode = 0;
    HeaderFields headers;  // as received, in order

    std::optional<std::string> value(const std::string& field) const;  // first match, any case
};

// Exactly one of these reaches the completion: a response (with its body, possibly empty) or an
// error (with neither data nor response).
using DataTaskCompletion = std::function<void(
    std::optional<Data> data, std::optional<HTTPURLResponse> response, std::optional<Error> error)>;

class URLSessionDataTask {
public:
    virtual ~URLSessionDataTask() = default;
    // Starts the request without waiting for it; a second call does nothing.
    virtual void resume() = 0;
};

// A session with the ephemeral configuration: no cookies, cache or credentials are shared with or
// kept after any other session, and each request has a connection of its own. A task whose delegate
// queue is a GLib main queue, resumed on that queue's thread, runs its transfer in that loop (no
// thread waits for it, and no hop between threads); any other task runs on a worker thread. Either
// way its completion is posted to the delegate queue exactly once, also on failure. TLS peers are always verified; plain http is
// allowed only to loopback hosts (anything else fails with
// URLErrorAppTransportSecurityRequiresSecureConnection, as the phone's transport-security rule does).
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // Redirects are followed like the phone does (301, 302, 303, 307, 308), this many at most; a
    // redirect to plain http is held to the same loopback-only rule as the first request.
    static constexpr int kMaximumRedirects = 16;
    // Sent as "User-Agent" unless the request sets its own.
    static std::string userAgent();

    // A null delegate queue means the main queue, looked up when a completion is delivered.
    static std::shared_ptr<URLSession> ephemeral(std::shared_ptr<dispatch::Queue> delegateQueue);

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(const URL& url, DataTaskCompletion completion);

    const std::shared_ptr<dispatch::Queue>& delegateQueue() const { return delegateQueue_; }

    // Tests only: connection redirects in libcurl's CONNECT_TO form
    // ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"), applied to every later request, so that code
    // bound to a fixed address can be pointed at a test server. Empty turns them off.
    static void setConnectToForTesting(std::vector<std::string> entries);
    // Tests only: no later request waits longer than `seconds` (0 turns the cap off), so that a
    // server too slow for its timeout can be played without a test that waits a minute.
    static void setTimeoutCapForTesting(double seconds);

    explicit URLSession(std::shared_ptr<dispatch::Queue> delegateQueue)
        : delegateQueue_(std::move(delegateQueue)) {}

private:
    std::shared_ptr<dispatch::Queue> delegateQueue_;
};

// The error a failed transfer reports: libcurl's result code (`curlCode`, a CURLcode) mapped to the
// URL error code the phone would give, with a description, libcurl's own message (`detail`) as
// "NSDebugDescription" and the request's URL as "NSErrorFailingURLStringKey".
Error transferError(int curlCode, const std::string& detail, const std::string& urlText);

}  // namespace foundation
