/*
 * Answers the stack's HTTP requests: JSON routes under /v1/, HTML pages under /mobile/, the user
 * pool's trigger calls and two developer commands. Where a route needs it, the handler first
 * checks who calls, then reads and bounds the body, and last hands the work to StackState or to a
 * callback in Options. The helpers before the class set the error answer themselves, so a handler
 * that gets nothing back simply returns. install() registers the routes, and their handlers keep a
 * pointer to the Backend, which must outlive the server's use of them. Exceptions that a handler
 * lets through end in the exception handler set last.
 */
#include "Backend.h"

#include <httplib.h>

#include <initializer_list>
#include <iostream>
#include <limits>
#include <string_view>

#include "JsonText.h"
#include "StackServer.h"
#include "MobilePages.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/ConsoleText.h"

namespace devstack {

namespace {

// Returns nothing, so a handler can write "return sendJson(...)" to answer and leave in one
// statement. dump() throws on text that is not valid UTF-8; inside a route that ends in the
// exception handler.
void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}});
}

// The body as a JSON value, or nothing (then a 400 has been set). Read with the depth bound: a
// deeply nested body would otherwise exhaust the stack when it is copied, kept or written out.
std::optional<nlohmann::json> parseBody(const httplib::Request& req, httplib::Response& res) {
    auto body = foundation::BoundedJSON::parse(req.body);
    if (!body) sendError(res, 400, "the body is not JSON, or is nested too deep");
    return body;
}

// The first member of `object` that the route does not know, or the empty text. What the stack
// keeps is only what the app sends.
std::string unknownMember(const nlohmann::json& object, std::initializer_list<std::string_view> known) {
    // A body that is no object has no members to name, so it passes here; the caller still has to
    // check the shape. With {"username"} known, {"username": "a", "x": 1} gives "x".
    if (!object.is_object()) return {};
    for (const auto& [name, value] : object.items()) {
        bool found = false;
        for (auto candidate : known) found = found || candidate == name;
        if (!found) return name;
    }
    return {};
}

// A 400 naming the unknown member, when there is one.
bool refuseUnknown(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                   httplib::Response& res) {
    // True means that the answer is already set and the handler must return without touching it.
    const auto unknown = unknownMember(object, known);
    if (unknown.empty()) return false;
    sendError(res, 400, "unknown member \"" + unknown + "\"");
    return true;
}

// Absent, null and text pass; a number, list or object fails. contains() comes first because
// reading a missing key of a const object with [] is undefined in this JSON library.
bool optionalText(const nlohmann::json& object, const char* key) {
    return !object.contains(key) || object[key].is_null() || object[key].is_string();
}

// What the stack keeps is bounded as the service bounds it, well above anything the app sends: a
// person's texts and lists cannot make every later write of the state file slow.
constexpr std::size_t kMaxNameBytes = 200;          // a budget line's name, an identifier
constexpr std::size_t kMaxDescriptionBytes = 4000;  // a budget line's description (HTML)
constexpr std::size_t kMaxAnswerBytes = 1000;       // a survey answer as entered
constexpr std::size_t kMaxLines = 100;              // budget lines, or answers in one survey
constexpr std::size_t kMaxPushIdBytes = 512;

// "\"name\" is longer than 200 bytes" when the member `key` is a text over `limit`, else empty.
std::string overLimit(const nlohmann::json& object, const char* key, std::size_t limit) {
    // Says nothing about a member that is missing or of another type: that is for the caller's own
    // type checks. The size counts bytes, not characters, so an "é" in UTF-8 counts as two; a text
    // of exactly `limit` bytes passes.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
    if (object[key].get_ref<const std::string&>().size() <= limit) return {};
    return "\"" + std::string(key) + "\" is longer than " + std::to_string(limit) + " bytes";
}

// The budget's wire form: {"questions": [{"name", "description", "value", "id"}...]}, each member
// optional or null; "value" a whole number that fits 64 bits.
std::string budgetProblem(const nlohmann::json& body) {
    // Gives the first problem found, as the text of the 400 answer, or an empty text when the body
    // may be kept. The shape is settled before any member is read, since the later lines index
    // into "questions" without asking again.
    if (!body.is_object() || !body.contains("questions") || !body["questions"].is_array())
        return "the body needs a \"questions\" array";
    if (auto unknown = unknownMember(body, {"questions"}); !unknown.empty()) return "unknown member \"" + unknown + "\"";
    for (const auto& line : body["questions"]) {
        if (!line.is_object()) return "every question must be an object";
        if (auto unknown = unknownMember(line, {"name", "description", "value", "id"}); !unknown.empty())
            return "unknown member \"" + unknown + "\" in a question";
        if (!optionalText(line, "name") || !optionalText(line, "description") || !optionalText(line, "id"))
            return "\"name\", \"description\" and \"id\" must be texts";
        // 5.0 is refused as well as "5": the parser keeps it as floating-point. A negative number
        // too small for 64 bits also arrives as floating-point and is refused here, so the next
        // check only needs to look at the upper end.
        if (line.contains("value") && !line["value"].is_null() &&
            !line["value"].is_number_integer())
            return "\"value\" must be a whole number";
        // The parser keeps a non-negative whole number as unsigned, which reaches twice as far as
        // the signed type. 9223372036854775807 passes and 9223372036854775808 is refused, before
        // anything reads it as a signed number and gets a negative one.
        if (line.contains("value") && line["value"].is_number_unsigned() &&
            line["value"].get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return "\"value\" is too large";
        // A null member passes, because overLimit() looks at texts alone.
        for (const auto& [key, limit] : {std::pair{"name", kMaxNameBytes}, std::pair{"id", kMaxNameBytes},
                                         std::pair{"description", kMaxDescriptionBytes}}) {
            if (auto found = overLimit(line, key, limit); !found.empty()) return found;
        }
    }
    // Exactly 100 lines pass; the 101st makes the whole budget refused, not cut short.
    if (body["questions"].size() > kMaxLines)
        return "\"questions\" holds more than " + std::to_string(kMaxLines) + " lines";
    return {};
}

// Works as budgetProblem() does, but stricter on members: both must be present and be texts, so
// null is refused. An empty array is a valid survey.
std::string surveyProblem(const nlohmann::json& body) {
    if (!body.is_array()) return "the body must be an array of answers";
    for (const auto& answer : body) {
        if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_string())
            return "every answer needs an \"id\" text";
        if (!answer.contains("entered_value") || !answer["entered_value"].is_string())
            return "every answer needs an \"entered_value\" text";
        if (auto unknown = unknownMember(answer, {"id", "entered_value"}); !unknown.empty())
            return "unknown member \"" + unknown + "\" in an answer";
        if (auto found = overLimit(answer, "id", kMaxNameBytes); !found.empty()) return found;
        if (auto found = overLimit(answer, "entered_value", kMaxAnswerBytes); !found.empty()) return found;
    }
    if (body.size() > kMaxLines) return "the survey holds more than " + std::to_string(kMaxLines) + " answers";
    return {};
}

// A user-pool attribute map as the triggers receive it ({"name": "value"}), whatever its form.
nlohmann::json attributesOf(const nlohmann::json& event) {
    // Each level is checked before it is entered, and whatever is missing or of another type gives
    // an empty object. The trigger code can thus pass the result on as an object without checks of
    // its own.
    if (!event.is_object() || !event.contains("request") || !event["request"].is_object()) return nlohmann::json::object();
    const auto& request = event["request"];
    if (!request.contains("userAttributes") || !request["userAttributes"].is_object()) return nlohmann::json::object();
    return request["userAttributes"];
}

}  // namespace

// Keeps a reference to the state, not a copy: the StackState must outlive this object.
Backend::Backend(StackState& state, Options options) : state_(state), options_(std::move(options)) {}

// A handler must return at once when this gives nothing. The claims are copied out only for a
// caller that passes a place for them, as the mobile pages do.
std::optional<std::string> Backend::authorizedUser(const httplib::Request& req, httplib::Response& res,
                                                   nlohmann::json* claims) const {
    if (req.get_header_value_count("Authorization") > 1) {
        sendError(res, 400, "more than one Authorization header");
        return std::nullopt;
    }
    const auto header = req.get_header_value("Authorization");
    // Without a header, or without a verifyToken callback, the result stays empty and takes the
    // same path to 401 as a token that was refused.
    auto result = header.empty() || !options_.verifyToken ? TokenVerifier::Result{} : options_.verifyToken(header);
    if (!result.claims) {
        sendError(res, 401, "unauthorized");
        return std::nullopt;
    }
    if (claims) *claims = *result.claims;
    return textOf(*result.claims, "cognito:username");
}

// Whether the call failed is told by `failure`, not by the returned value, which is null then. The
// caller passes in an empty text and tests it afterwards, so each failing path here has to fill
// it.
nlohmann::json Backend::trigger(const std::string& function, const nlohmann::json& event, std::string& failure) {
    const auto username = textOf(event, "userName");
    if (username.empty()) {
        failure = "the event has no user name";
        return {};
    }
    const auto attributes = attributesOf(event);
    if (function == kPreSignUp) {
        // A marker is the reason for refusing the sign-up. It leaves through `failure`, and the
        // invocation route sends it on as the function's error message.
        if (auto marker = state_.admitSignUp(username, attributes)) {
            failure = *marker;
            return {};
        }
        // All three flags are false, so the pool neither confirms the user nor marks an address or
        // number as verified by itself.
        return {{"response", {{"autoConfirmUser", false}, {"autoVerifyEmail", false}, {"autoVerifyPhone", false}}}};
    }
    if (function == kPostConfirmation) {
        state_.confirmSignUp(username);
        return {{"response", nlohmann::json::object()}};
    }
    // The braces around the single claim name make a JSON array of one element, the list form that
    // "claimsToSuppress" takes.
    if (function == kPreTokenGeneration) {
        // The SSN stays with the pool: it is not the app's to read from the token.
        return {{"response",
                 {{"claimsOverrideDetails",
                   {{"claimsToAddOrOverride", state_.tokenClaims(username, attributes)},
                    {"claimsToSuppress", {"custom:ssn"}}}}}}};
    }
    failure = "no function " + function;
    return {};
}

void Backend::install(httplib::Server& server) {
    server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        // Asked anew on each request, so the answer follows the pool as it starts or stops.
        if (auto reason = options_.unavailable ? options_.unavailable() : std::nullopt)
            return sendJson(res, 503, {{"status", "unavailable"}, {"reason", *reason}});
        sendJson(res, 200, {{"status", "ready"}});
    });

    server.Get("/v1/terms", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(state_.terms(), "text/html; charset=utf-8");
    });

    // The token is checked before the body is read, so a caller without a valid one gets 401
    // whatever the body holds.
    routeWithBody(server, "PUT", "/v1/login", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = authorizedUser(req, res);
        if (!user) return;
        auto body = parseBody(req, res);
        if (!body || refuseUnknown(*body, {"device_push_id"}, res)) return;
        const auto pushId = textOf(*body, "device_push_id");
        if (pushId.empty()) return sendError(res, 400, "the body needs a \"device_push_id\" text");
        // Refused rather than cut: a shortened identifier would be a different one.
        if (auto found = overLimit(*body, "device_push_id", kMaxPushIdBytes); !found.empty())
            return sendError(res, 400, found);
        state_.addDevicePushId(*user, pushId);
        sendJson(res, 200, {{"status", "saved"}});
    });

    routeWithBody(server, "PATCH", "/v1/login", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body || refuseUnknown(*body, {"username"}, res)) return;
        const auto oldUsername = textOf(*body, "username");
        if (oldUsername.empty()) return sendError(res, 400, "the body needs a \"username\" text");
        // The order decides the answer: an unknown name is a 404 even while no pool is connected,
        // and only an account that exists can meet the 503 below.
        auto account = state_.legacyAccount(oldUsername);
        if (!account) return sendError(res, 404, "no legacy account with that user name");
        if (!options_.migrateAccount) return sendError(res, 503, "the user pool is not available");
        try {
            // No password means that the pool already has the user, so the answer is 409 with the
            // name to sign in with. A thrown exception is a different case: the pool did not
            // accept the account, which becomes 502.
            auto password = options_.migrateAccount(*account);
            if (!password)
                return sendError(res, 409, "the legacy account was moved before: sign in as " +
                                               textOf(*account, "newUsername") + " with the password given then");
            sendJson(res, 200, {{"username", textOf(*account, "newUsername")}, {"password", *password}});
        } catch (const std::exception& e) {
            std::cerr << "devstack: migration of " << foundation::consoleText(oldUsername) << " failed: " << e.what() << std::endl;
            sendError(res, 502, "the user pool refused the migrated account");
        }
    });

    routeWithBody(server, "POST", "/v1/client/precheck", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = parseBody(req, res);
        if (!body || refuseUnknown(*body, {"first_name", "last_name", "last_four_ssn", "date_of_birth"}, res)) return;
        // is_object() must stay first, since refuseUnknown() lets a body such as [] through and
        // the later parts index by key. The names and the date may be absent or null, the four
        // digits may not.
        if (!body->is_object() || !optionalText(*body, "first_name") || !optionalText(*body, "last_name") ||
            !body->contains("last_four_ssn") || !(*body)["last_four_ssn"].is_string() ||
            !optionalText(*body, "date_of_birth"))
            return sendError(res, 400, "the body needs \"first_name\", \"last_name\" and \"last_four_ssn\" texts");
        // An absent, null or empty date is passed on as no date at all, so that the search can
        // tell "not given" from a date that does not match.
        std::optional<std::string> birthdate;
        if (!textOf(*body, "date_of_birth").empty()) birthdate = textOf(*body, "date_of_birth");
        auto found = state_.findEmployee(textOf(*body, "first_name"), textOf(*body, "last_name"),
                                         textOf(*body, "last_four_ssn"), birthdate);
        // One answer for every mismatch: it does not say which of the details was wrong.
        if (!found) return sendError(res, 404, "not eligible");
        sendJson(res, 200, {{"eligible", true}});
    });

    server.Get("/v1/client/mobilestate", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = authorizedUser(req, res);
        if (!user) return;
        sendJson(res, 200, state_.mobileState(*user));
    });

    // A signed-in user's submission: a body that `problem` finds nothing wrong with is kept by `keep`.
    using Check = std::string (*)(const nlohmann::json&);
    using Keep = void (StackState::*)(const std::string&, const nlohmann::json&);
    // Makes the handler for a route from a check and a StackState member function, so that survey
    // and budget share one order: user, body, check, keep. The handler captures both pointers by
    // value because it runs long after install() has returned.
    auto submission = [this](Check problem, Keep keep) {
        return [this, problem, keep](const httplib::Request& req, httplib::Response& res) {
            auto user = authorizedUser(req, res);
            if (!user) return;
            auto body = parseBody(req, res);
            if (!body) return;
            if (auto found = problem(*body); !found.empty()) return sendError(res, 400, found);
            (state_.*keep)(*user, *body);
            // Reached only when `keep` has returned: if it throws, the exception handler answers
            // instead and the app is not told "saved".
            sendJson(res, 200, {{"status", "saved"}});
        };
    };
    routeWithBody(server, "POST", "/v1/client/surveys/onboarding", submission(surveyProblem, &StackState::submitSurvey));

    server.Get("/v1/client/budget", [this](const httplib::Request& req, httplib::Response& res) {
        auto user = authorizedUser(req, res);
        if (!user) return;
        sendJson(res, 200, state_.budget(*user));
    });

    routeWithBody(server, "POST", "/v1/client/budget", submission(budgetProblem, &StackState::submitBudget));

    server.Get(R"(/mobile/([a-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        // Checked before the token, so an unknown page is a 404 for anyone, signed in or not.
        if (!MobilePages::known(name)) {
            res.status = 404;
            return res.set_content("no such page", "text/plain");
        }
        nlohmann::json claims;
        if (!authorizedUser(req, res, &claims)) {
            // authorizedUser() has set a JSON body by now. For 401 it is replaced by a page that a
            // web view can show; the 400 for doubled headers keeps its JSON.
            if (res.status == 401) res.set_content(MobilePages::unauthorized(), "text/html; charset=utf-8");
            return;
        }
        // Only the feed moves the counter. The atomic increment gives its new value, so two feeds
        // served at once get different numbers: the first feed gets 1, another page after it still
        // reads 1, the next feed gets 2.
        const long update = name == "feed" ? ++feedsServed_ : feedsServed_.load();
        res.set_content(MobilePages::page(name, claims, state_.companyName(textOf(claims, "custom:company")), update),
                        "text/html; charset=utf-8");
    });

    // The Lambda Invoke API as the emulator's client calls it. A refusal is a function error whose
    // message the pool passes on to the app. Only the emulator may call: the pre-token-generation
    // function answers with any person's guid and company.
    routeWithBody(server, "POST", R"(/2015-03-31/functions/([^/]+)/invocations)",
                [this](const httplib::Request& req, httplib::Response& res) {
                    if (!options_.triggerCaller || !options_.triggerCaller(req))
                        return sendError(res, 403, "only the stack's user pool calls its functions");
                    auto event = parseBody(req, res);
                    if (!event) return;
                    std::string failure;
                    auto answer = trigger(req.matches[1], *event, failure);
                    // The status stays 200, as in Lambda's own API: the call itself worked, and
                    // the header marks that the function failed.
                    if (!failure.empty()) {
                        res.set_header("X-Amz-Function-Error", "Unhandled");
                        return sendJson(res, 200, {{"errorType", "Error"}, {"errorMessage", failure}});
                    }
                    sendJson(res, 200, answer);
                });

    auto commandAllowed = [this](const httplib::Request& req, httplib::Response& res) {
        // The empty key is tested by itself because a missing header reads as an empty text, which
        // would otherwise equal an unset key and let the command run.
        if (options_.commandKey.empty() || req.get_header_value("X-Devstack-Key") != options_.commandKey) {
            sendError(res, 403, "not a command of this stack");
            return false;
        }
        return true;
    };
    // commandAllowed is captured by copy, since the local lambda is gone once install() returns.
    routeWithBody(server, "POST", "/devstack/checkin", [this, commandAllowed](const httplib::Request& req, httplib::Response& res) {
        if (!commandAllowed(req, res)) return;
        auto body = parseBody(req, res);
        if (!body || refuseUnknown(*body, {"username"}, res)) return;
        const auto username = textOf(*body, "username");
        if (username.empty()) return sendError(res, 400, "the body needs a \"username\" text");
        if (!state_.startCheckin(username)) return sendError(res, 404, "no such user: " + username);
        sendJson(res, 200, {{"status", "checkin"}});
    });
    routeWithBody(server, "POST", "/devstack/reset", [this, commandAllowed](const httplib::Request& req, httplib::Response& res) {
        if (!commandAllowed(req, res)) return;
        // The pool is cleared first. If that throws, the command stops with 502 and the stack's
        // own state is untouched, so the two do not drift apart and the reset can be run again.
        try {
            if (options_.clearPool) options_.clearPool();
        } catch (const std::exception& e) {
            return sendError(res, 502, std::string("the user pool could not be cleared: ") + e.what());
        }
        state_.reset();
        sendJson(res, 200, {{"status", "reset"}});
    });

    // Handlers are tried in order, so the catch for a full state file has to stand before the
    // general one. Other errors go to the console in full, while the client gets a plain "internal
    // error".
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        std::string what = "internal error";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const StateFileFull& e) {
            // The stack is full, not broken: the client is told so, and the developer too.
            std::cerr << "devstack: " << e.what() << std::endl;
            return sendError(res, 507, e.what());
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "devstack: " << what << std::endl;
        sendError(res, 500, "internal error");
    });
}

}  // namespace devstack
