/*
 * Carries out the backend operations over HTTP. A typical method checks its token, turns its
 * arguments into a JSON body and passes both to send(), which adds the base URL and standard
 * headers and starts a data task on a new session. Whatever stops a request from being built goes
 * through failWithoutRequest instead, so callers learn of it through the same handler as a network
 * answer. Exactly one of the two routes takes the handler, which is moved along; each early return
 * keeps it from being used again.
 */
#include "core/HDAPIHandler.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <iostream>

#include "core/Budget.h"
#include "core/Config.h"
#include "core/UIDevice.h"
#include "core/User.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"

namespace {

constexpr const char* kCannotCreateBody = "Error: cannot create JSON body";

// Ends a call that was never sent: the caller still hears of it, once, on the main queue.
void failWithoutRequest(HDAPICompletionHandler completionHandler, long code, std::string description) {
    // Calling an empty std::function throws, so a caller that passed no handler is left alone.
    if (!completionHandler) return;
    auto error = foundation::makeError(HDAPIHandler::kHDAPIErrorDomain, code, std::move(description));
    // The lambda owns the handler and the error, because this function may have returned by the
    // time it runs. Posting also keeps the handler from running in the middle of the caller's own
    // call.
    dispatch::postToMain([completionHandler = std::move(completionHandler), error = std::move(error)] {
        completionHandler(std::nullopt, std::nullopt, error);
    });
}

// Compact JSON; nothing when the value cannot be written (a text that is not UTF-8).
std::optional<foundation::Data> serialize(const nlohmann::json& value) {
    try {
        // By default dump() throws on ill-formed UTF-8. Budget::encode replaces such bytes, but
        // here the request is given up rather than sent with an altered text.
        return foundation::dataFromString(value.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Keeps absent apart from empty: "" becomes a JSON string, and a missing text is left for the
// caller to replace.
std::optional<nlohmann::json> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return nlohmann::json(*text);
}

// Unicode's full lower-case mapping, the same in every locale (no Turkish dotless i).
std::string lowercased(const std::string& text) {
    std::string out;
    // toUTF8String appends, so `out` has to start empty. fromUTF8 puts U+FFFD in place of
    // ill-formed bytes, so the result can always be serialised.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

std::shared_ptr<HDAPIHandler> HDAPIHandler::sharedInstance() {
    // The pointer is never deleted, so the handler stays usable while other statics are destroyed
    // at exit.
    static auto* instance = new std::shared_ptr<HDAPIHandler>(new HDAPIHandler());
    return *instance;
}

foundation::URLRequest HDAPIHandler::createURLRequest(const foundation::URL& url, const std::string& httpMethod) const {
    foundation::URLRequest request(url);
    request.httpMethod = httpMethod;
    request.setValue("application/json", "Content-Type");
    // Without a version in the bundle the header is left out, not sent empty.
    if (auto version = foundation::Bundle::main()->stringForInfoKey("CFBundleShortVersionString")) {
        request.setValue(*version, "X-QM-AppVersion");
    }
    request.setValue(UIDevice::modelName(), "X-QM-Model");
    request.setValue(UIDevice::systemName(), "X-QM-OS-Name");
    request.setValue(UIDevice::systemVersion(), "X-QM-OS-Version");
    return request;
}

// The common road for requests with the standard headers. `path` has no leading slash, since the
// base URL ends in one; an absent token or body simply leaves that part of the request out.
void HDAPIHandler::send(const std::string& path, const std::string& method, const std::optional<std::string>& token,
                        const std::optional<foundation::Data>& body, HDAPICompletionHandler completionHandler) const {
    auto url = foundation::URL::parse(Config::AWSAPIURL() + path);
    if (!url) return failWithoutRequest(std::move(completionHandler), BadURL, "Bad backend URL");
    auto request = createURLRequest(*url, method);
    // The token is the whole header value; no scheme word such as "Bearer" is put in front.
    if (token) request.setValue(*token, "Authorization");
    if (body) request.httpBody = *body;
    // Handing over the main queue is what makes the completion arrive there, as HDAPIDelegate
    // promises.
    auto session = foundation::URLSession::ephemeral(dispatch::mainQueue());
    session->dataTask(std::move(request), std::move(completionHandler))->resume();
}

void HDAPIHandler::getCurrentTerms(HDAPICompletionHandler completionHandler) {
    // The device type is a fixed part of the query and does not come from UIDevice.
    auto url = foundation::URL::parse(Config::AWSAPIURL() + "terms?deviceType=ios");
    if (!url) return failWithoutRequest(std::move(completionHandler), BadURL, "Bad backend URL");
    // A plain GET: none of the standard headers.
    auto session = foundation::URLSession::ephemeral(dispatch::mainQueue());
    session->dataTask(*url, std::move(completionHandler))->resume();
}

void HDAPIHandler::updateDevicePushId(const std::optional<std::string>& deviceId,
                                      const std::optional<std::string>& token,
                                      HDAPICompletionHandler completionHandler) {
    // Only absence is refused; an empty text counts as present and is sent.
    if (!deviceId || !token) {
        return failWithoutRequest(std::move(completionHandler), MissingArgument, "Missing device id or token");
    }
    auto body = serialize({{"device_push_id", *deviceId}});
    if (!body) {
        std::cout << kCannotCreateBody << std::endl;
        return failWithoutRequest(std::move(completionHandler), CannotCreateBody, kCannotCreateBody);
    }
    send("login", "PUT", token, body, std::move(completionHandler));
}

void HDAPIHandler::setNewUsernameAndPassword(const std::string& oldUsername,
                                             HDAPICompletionHandler completionHandler) {
    auto body = serialize({{"username", oldUsername}});
    if (!body) {
        std::cout << kCannotCreateBody << std::endl;
        return failWithoutRequest(std::move(completionHandler), CannotCreateBody, kCannotCreateBody);
    }
    // Shares the "login" path with updateDevicePushId; the method, PATCH against PUT, tells the
    // two apart. No token goes with it, and the body holds the username alone.
    send("login", "PATCH", std::nullopt, body, std::move(completionHandler));
}

// Missing names and a missing `ssn` are sent as null, but a missing birth date drops its key. A
// user with first name "Ana", `ssn` "1234" and nothing else gives first_name "ana", last_name null
// and last_four_ssn "1234", with no date_of_birth.
void HDAPIHandler::precheck(const User& user, HDAPICompletionHandler completionHandler) {
    nlohmann::json object = nlohmann::json::object();
    object["first_name"] = user.firstname ? nlohmann::json(lowercased(*user.firstname)) : nlohmann::json();
    object["last_name"] = user.lastname ? nlohmann::json(lowercased(*user.lastname)) : nlohmann::json();
    if (user.birthdate) object["date_of_birth"] = *user.birthdate;
    // `ssn` is not lower-cased, so unlike the names it can still hold ill-formed UTF-8 and make
    // serialize() fail.
    object["last_four_ssn"] = optionalText(user.ssn).value_or(nlohmann::json());
    auto body = serialize(object);
    if (!body) {
        std::cout << kCannotCreateBody << std::endl;
        return failWithoutRequest(std::move(completionHandler), CannotCreateBody, kCannotCreateBody);
    }
    send("client/precheck", "POST", std::nullopt, body, std::move(completionHandler));
}

void HDAPIHandler::fetchMobileState(const std::optional<std::string>& token,
                                    HDAPICompletionHandler completionHandler) {
    if (!token) return failWithoutRequest(std::move(completionHandler), MissingArgument, "Missing token");
    send("client/mobilestate", "GET", token, std::nullopt, std::move(completionHandler));
}

void HDAPIHandler::fetchBudget(const std::optional<std::string>& token, HDAPICompletionHandler completionHandler) {
    if (!token) return failWithoutRequest(std::move(completionHandler), MissingArgument, "Missing token");
    // The same path as submitBudget, which uses POST.
    send("client/budget", "GET", token, std::nullopt, std::move(completionHandler));
}

void HDAPIHandler::submitSurvey(const std::optional<std::string>& token, const std::vector<nlohmann::json>& data,
                                HDAPICompletionHandler completionHandler) {
    if (!token) return failWithoutRequest(std::move(completionHandler), MissingArgument, "Missing token");
    // The vector becomes a JSON array in the same order. An empty one gives "[]" and is still
    // sent; a single ill-formed text anywhere in it stops the whole request.
    auto body = serialize(nlohmann::json(data));
    if (!body) {
        std::cout << kCannotCreateBody << std::endl;
        return failWithoutRequest(std::move(completionHandler), CannotCreateBody, kCannotCreateBody);
    }
    send("client/surveys/onboarding", "POST", token, body, std::move(completionHandler));
}

void HDAPIHandler::submitBudget(const std::optional<std::string>& token, const Budget& data,
                                HDAPICompletionHandler completionHandler) {
    if (!token) return failWithoutRequest(std::move(completionHandler), MissingArgument, "Missing token");
    std::optional<foundation::Data> body;
    try {
        // If encode() throws, `body` stays absent and the check below reports it; otherwise the
        // exception would leave this method and the handler would never be called.
        body = data.encode();
    } catch (const std::exception&) {
    }
    if (!body) {
        std::cout << kCannotCreateBody << std::endl;
        return failWithoutRequest(std::move(completionHandler), CannotCreateBody, kCannotCreateBody);
    }
    send("client/budget", "POST", token, body, std::move(completionHandler));
}
