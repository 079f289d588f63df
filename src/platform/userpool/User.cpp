/*
 * Opens, stores, renews and ends a user's session with the pool. A call to the getSession without
 * arguments hops to a worker, where resumeSession picks one of three paths: the stored session, a
 * refresh, or a password asked of the application, which then runs through the getSession that
 * takes one. Both kinds of InitiateAuth answer pass readAuthentication before anything is stored.
 * The completion source made at entry travels along the chosen path and is completed at its end.
 * Callbacks that need the user hold a shared pointer to it, so a User must already be owned by one
 * when these methods run.
 */
#include "platform/userpool/User.h"

#include <chrono>
#include <utility>

#include "platform/dispatch/WorkerPool.h"
#include "platform/userpool/InteractiveAuthenticationDelegate.h"
#include "platform/userpool/PasswordAuthentication.h"
#include "platform/userpool/ServiceError.h"
#include "platform/userpool/SessionToken.h"
#include "platform/userpool/UserPool.h"

namespace userpool {

namespace {

// A token this close to its expiry is refreshed rather than handed out, so it does not lapse on
// its way to the backend.
constexpr std::chrono::seconds kExpiryMargin{60};

// The session in an InitiateAuth answer, or the reason there is none.
struct AuthenticationOutcome {
    // readAuthentication fills exactly one of the two, so its callers test the error and then
    // dereference the session without a second check.
    std::optional<UserSession> session;
    std::optional<foundation::Error> error;
};

// Touches neither the store nor the user: the caller passes in the clock reading and the refresh
// token to fall back on, and decides what to do with the outcome.
AuthenticationOutcome readAuthentication(const nlohmann::json& answer,
                                         const std::optional<std::string>& refreshToken,
                                         std::chrono::system_clock::time_point now) {
    auto result = answer.find("AuthenticationResult");
    if (result == answer.end() || !result->is_object()) {
        // An answer can succeed as a request and still carry no tokens, because the pool wants
        // another step first. That case gets its own error code, with the step's name in the
        // message, so it is not mistaken for a garbled answer.
        if (auto challenge = Client::optionalString(answer, "ChallengeName")) {
            return {std::nullopt,
                    ServiceError::clientError(ClientErrorCode::UnsupportedChallenge,
                                              "The user pool asks for the sign-in step " + *challenge)};
        }
        return {std::nullopt, ServiceError::clientError(ClientErrorCode::MalformedResponse,
                                                        "InitiateAuth answer has no authentication result")};
    }
    auto idToken = Client::optionalString(*result, "IdToken");
    auto accessToken = Client::optionalString(*result, "AccessToken");
    if (!idToken || !accessToken) {
        return {std::nullopt, ServiceError::clientError(ClientErrorCode::MalformedResponse,
                                                        "InitiateAuth answer lacks its tokens")};
    }
    // Tokens that cannot be read would be stored and then refreshed (or refused) on every request.
    const auto claims = SessionToken::claims(*idToken);
    const auto expiration = SessionToken::expiration(*idToken);
    // An ID token without an "exp" claim is accepted here and gets its expiry further down; one
    // whose "exp" is present but yields no time is refused.
    if (!claims || (claims->contains("exp") && !expiration)) {
        return {std::nullopt, ServiceError::clientError(ClientErrorCode::MalformedResponse,
                                                        "InitiateAuth answer's ID token cannot be read")};
    }
    UserSession session;
    session.idToken = *idToken;
    session.accessToken = *accessToken;
    // A refresh answers without a new refresh token: the one it used stays valid.
    session.refreshToken = Client::optionalString(*result, "RefreshToken");
    // On a password sign-in the fallback is itself empty, so a session can end up with no refresh
    // token; resumeSession then has to ask for a password once the ID token runs out.
    if (!session.refreshToken) session.refreshToken = refreshToken;
    // The token's own expiry wins over the answer's "ExpiresIn", which is relative: with now at
    // 1000 s and ExpiresIn 3600, the sum handed to clampedTime is 4600 s. With neither, the
    // session counts as expired from the moment it arrives.
    if (expiration) {
        session.expirationTime = *expiration;
    } else if (auto expiresIn = result->find("ExpiresIn");
               expiresIn != result->end() && expiresIn->is_number_integer()) {
        const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
        session.expirationTime = SessionToken::clampedTime(nowSeconds + expiresIn->get<double>());
    } else {
        session.expirationTime = now;
    }
    return {std::move(session), std::nullopt};
}

// The pool's own name for the user, which the ID token carries; an alias typed at sign-in is not it.
std::string canonicalUsername(const UserSession& session, const std::string& typed) {
    // The result is the key the session is stored under. If someone signs in as "ann" and the
    // token's claim says "u17", the entry goes under "u17"; a missing, empty or non-string claim
    // leaves "ann" in use.
    if (auto claims = SessionToken::claims(session.idToken)) {
        auto it = claims->find("cognito:username");
        if (it != claims->end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    }
    return typed;
}

// Goes by the expiry inside the ID token, not by the session's expirationTime, so a token without
// a readable expiry is never usable. The comparison is strict: for an expiry at 1000 s, the token
// is usable at 939 s (940 > 939) but no longer at 940 s.
bool isUsable(const UserSession& session, std::chrono::system_clock::time_point now) {
    auto expiration = SessionToken::expiration(session.idToken);
    return expiration && *expiration - kExpiryMargin > now;
}

}  // namespace

User::User(std::shared_ptr<UserPool> pool, std::string username)
    : pool_(std::move(pool)), username_(std::move(username)) {}

// Returns a copy made under the lock, because a sign-in completing elsewhere may replace the name
// at the same time. An empty string is the internal mark for a name not yet known.
std::optional<std::string> User::username() const {
    std::lock_guard lock(mutex_);
    if (username_.empty()) return std::nullopt;
    return username_;
}

// Called once a password sign-in has been stored, so from then on lookups by this object find the
// entry under the pool's name rather than the typed one.
void User::adoptUsername(const std::string& username) {
    std::lock_guard lock(mutex_);
    username_ = username;
}

// The name's lock is released before the store is read, so mutex_ is not held during store access.
std::optional<UserSession> User::storedSession() const {
    auto name = username();
    return name ? pool_->store().session(pool_->storeKey(), *name) : std::nullopt;
}

std::optional<UserSession> User::validStoredSession() const {
    auto session = storedSession();
    if (!session || !isUsable(*session, pool_->configuration().now())) return std::nullopt;
    return session;
}

// A refresh token is enough here even when the ID token has expired. The pool is not asked, so a
// token it has since revoked still counts until a refresh is refused.
bool User::isSignedIn() const {
    auto session = storedSession();
    return session && (session->refreshToken || isUsable(*session, pool_->configuration().now()));
}

UserStatus User::confirmedStatus() const {
    std::lock_guard lock(mutex_);
    return confirmedStatus_;
}

void User::setConfirmedStatus(UserStatus status) {
    std::lock_guard lock(mutex_);
    confirmedStatus_ = status;
}

// The status changes in the answer handler, not when the request is sent. The handler holds the
// user, so the update has a live object even if the caller has let go of it.
Task<ConfirmSignUpResponse> User::confirmSignUp(const std::string& confirmationCode,
                                                bool forceAliasCreation) {
    nlohmann::json body = {{"ClientId", pool_->poolConfiguration().clientId},
                           {"Username", username().value_or("")},
                           {"ConfirmationCode", confirmationCode},
                           {"ForceAliasCreation", forceAliasCreation}};
    return pool_->client().call<ConfirmSignUpResponse>("ConfirmSignUp", body,
                                                       [self = shared_from_this()](const nlohmann::json&) {
                                                           self->setConfirmedStatus(UserStatus::Confirmed);
                                                           return ConfirmSignUpResponse{};
                                                       });
}

Task<ResendConfirmationCodeResponse> User::resendConfirmationCode() {
    nlohmann::json body = {{"ClientId", pool_->poolConfiguration().clientId},
                           {"Username", username().value_or("")}};
    return pool_->client().call<ResendConfirmationCodeResponse>(
        "ResendConfirmationCode", body, [](const nlohmann::json& answer) {
            return ResendConfirmationCodeResponse{Client::codeDeliveryDetails(answer)};
        });
}

Task<ForgotPasswordResponse> User::forgotPassword() {
    nlohmann::json body = {{"ClientId", pool_->poolConfiguration().clientId},
                           {"Username", username().value_or("")}};
    return pool_->client().call<ForgotPasswordResponse>(
        "ForgotPassword", body, [](const nlohmann::json& answer) {
            return ForgotPasswordResponse{Client::codeDeliveryDetails(answer)};
        });
}

// Sets the new password only: it neither signs the user in nor touches a stored session. A caller
// who wants a session must still call getSession.
Task<ConfirmForgotPasswordResponse> User::confirmForgotPassword(const std::string& confirmationCode,
                                                                const std::string& password) {
    nlohmann::json body = {{"ClientId", pool_->poolConfiguration().clientId},
                           {"Username", username().value_or("")},
                           {"ConfirmationCode", confirmationCode},
                           {"Password", password}};
    return pool_->client().call<ConfirmForgotPasswordResponse>(
        "ConfirmForgotPassword", body, [](const nlohmann::json&) { return ConfirmForgotPasswordResponse{}; });
}

// Sends the name passed in, which may differ from this object's own; the object's name changes
// only after the session is stored.
Task<UserSession> User::getSession(const std::string& username, const std::string& password,
                                   const std::optional<std::vector<AttributeType>>& validationData) {
    nlohmann::json body = {{"AuthFlow", "USER_PASSWORD_AUTH"},
                           {"ClientId", pool_->poolConfiguration().clientId},
                           {"AuthParameters", {{"USERNAME", username}, {"PASSWORD", password}}}};
    // An empty list is treated like an absent one, and no ClientMetadata is sent. The list becomes
    // an object keyed by name, so for a repeated name the last value wins: a=1 followed by a=2
    // sends a=2.
    if (validationData && !validationData->empty()) {
        auto metadata = nlohmann::json::object();
        for (const auto& attribute : *validationData) metadata[attribute.name] = attribute.value;
        body["ClientMetadata"] = std::move(metadata);
    }
    TaskCompletionSource<UserSession> out;
    pool_->client().send("InitiateAuth", body,
                         [self = shared_from_this(), username, out](std::optional<nlohmann::json> answer,
                                                                    std::optional<foundation::Error> error) {
                             if (error) {
                                 out.setError(std::move(*error));
                                 return;
                             }
                             auto& pool = *self->pool_;
                             // There is no earlier refresh token to carry over on a password
                             // sign-in, hence the empty fallback.
                             auto outcome =
                                 readAuthentication(*answer, std::nullopt, pool.configuration().now());
                             if (outcome.error) {
                                 pool.client().logger().error("InitiateAuth: no session in the answer");
                                 out.setError(std::move(*outcome.error));
                                 return;
                             }
                             auto name = canonicalUsername(*outcome.session, username);
                             // The store and the name are updated before the task completes, so a
                             // continuation that calls username() or validStoredSession() already
                             // sees the new sign-in. Setting the result must also come last
                             // because it moves the session away.
                             pool.store().setSession(pool.storeKey(), name, *outcome.session);
                             pool.store().setLastKnownUsername(pool.storeKey(), name);
                             self->adoptUsername(name);
                             out.setResult(std::move(*outcome.session));
                         });
    return out.task();
}

Task<UserSession> User::getSession() {
    TaskCompletionSource<UserSession> out;
    // The store is a file and the delegate is the application's: keep both off the caller's thread.
    dispatch::WorkerPool::shared()->post([self = shared_from_this(), out] { self->resumeSession(out); });
    return out.task();
}

// Runs on a worker. The name is read once and passed on, so the lookup and a following refresh
// concern the same entry even if a sign-in renames this object meanwhile.
void User::resumeSession(TaskCompletionSource<UserSession> out) {
    auto name = username();
    auto& pool = *pool_;
    auto stored = name ? pool.store().session(pool.storeKey(), *name) : std::nullopt;
    if (stored && isUsable(*stored, pool.configuration().now())) {
        pool.client().logger().debug("session: served from the store");
        out.setResult(std::move(*stored));
    } else if (stored && stored->refreshToken) {
        refreshSession(*name, *stored, std::move(out));
    } else {
        authenticateInteractively(std::move(out));
    }
}

void User::refreshSession(const std::string& name, const UserSession& stored,
                          TaskCompletionSource<UserSession> out) {
    auto& pool = *pool_;
    nlohmann::json body = {{"AuthFlow", "REFRESH_TOKEN_AUTH"},
                           {"ClientId", pool.poolConfiguration().clientId},
                           {"AuthParameters", {{"REFRESH_TOKEN", *stored.refreshToken}}}};
    // Captures the old refresh token as well as the name, since the answer may bring no new one
    // and the stored session would otherwise lose the means to refresh again.
    pool.client().send("InitiateAuth", body,
                       [self = shared_from_this(), name, refreshToken = stored.refreshToken, out](
                           std::optional<nlohmann::json> answer, std::optional<foundation::Error> error) {
                           auto& pool = *self->pool_;
                           if (error) {
                               // A refresh token the pool no longer accepts (expired, revoked) means there is
                               // no session: ask for a password. Anything else (no network) may pass; keep
                               // the tokens.
                               if (error->domain == kServiceErrorDomain &&
                                   error->code == static_cast<long>(ServiceErrorCode::NotAuthorized)) {
                                   // The refused session is removed before the password is asked
                                   // for; otherwise the next getSession would find it and try the
                                   // same refresh token again.
                                   pool.store().removeSession(pool.storeKey(), name);
                                   self->authenticateInteractively(out);
                               } else {
                                   out.setError(std::move(*error));
                               }
                               return;
                           }
                           auto outcome =
                               readAuthentication(*answer, refreshToken, pool.configuration().now());
                           // An unreadable answer leaves the stored session as it was, so a later
                           // call can try the refresh again.
                           if (outcome.error) {
                               out.setError(std::move(*outcome.error));
                               return;
                           }
                           // Stored under the name it was looked up by, so it replaces the expired
                           // entry. Unlike a password sign-in, a refresh leaves the last known
                           // user and this object's name alone.
                           pool.store().setSession(pool.storeKey(), name, *outcome.session);
                           pool.client().logger().info("session: refreshed");
                           out.setResult(std::move(*outcome.session));
                       });
}

void User::authenticateInteractively(TaskCompletionSource<UserSession> out) {
    auto& pool = *pool_;
    // The pool refers to its delegate weakly; this local pointer keeps the delegate alive while it
    // is being asked for a handler.
    auto delegate = pool.delegate();
    // Counted before the application's code is called and even when no handler turns up, so a
    // caller blocked on token() can see the count move without waiting for the delegate to return.
    pool.noteSignInAsked();
    auto handler = delegate ? delegate->startPasswordAuthentication() : nullptr;
    if (!handler) {
        pool.client().logger().warn("session: none stored, and no one to ask for a password");
        out.setError(ServiceError::clientError(ClientErrorCode::NotAuthenticated,
                                               "There is no session and no password authentication handler"));
        return;
    }
    pool.client().logger().info("session: none stored; asking for password details");
    auto details = std::make_shared<TaskCompletionSource<PasswordAuthenticationDetails>>();
    // The handler keeps the completion source; holding the handler weakly here keeps the two from
    // owning each other.
    std::weak_ptr<PasswordAuthentication> weakHandler = handler;
    // Attached before getDetails passes the source out, so the continuation is in place even if
    // the handler supplies the details during that very call.
    details->task().continueWith(
        [self = shared_from_this(), weakHandler, out](const Task<PasswordAuthenticationDetails>& supplied) {
            if (auto error = supplied.error()) {
                if (auto handler = weakHandler.lock()) handler->didCompleteStepWithError(error);
                out.setError(std::move(*error));
                return;
            }
            auto given = *supplied.result();
            // One set of details buys one attempt: a refused password fails the caller's task, and
            // a new prompt needs a new getSession call.
            self->getSession(given.username, given.password, std::nullopt)
                .continueWith([weakHandler, out](const Task<UserSession>& session) {
                    auto error = session.error();
                    // The handler hears the outcome before the caller does, with an empty error
                    // meaning success. The error is moved out only afterwards, so the handler is
                    // given it intact. A handler that is already gone is skipped, and the caller's
                    // task still completes.
                    if (auto handler = weakHandler.lock()) handler->didCompleteStepWithError(error);
                    if (error) {
                        out.setError(std::move(*error));
                    } else {
                        out.setResult(*session.result());
                    }
                });
        });
    handler->getDetails(PasswordAuthenticationInput{pool.lastKnownUsername()}, std::move(details));
}

Task<GetDetailsResponse> User::getDetails() {
    TaskCompletionSource<GetDetailsResponse> out;
    // Two steps share one outer task: if no session can be had, its error goes straight to the
    // caller and GetUser is not sent. Getting the session may involve a refresh or a password
    // prompt.
    getSession().continueWith([self = shared_from_this(), out](const Task<UserSession>& session) {
        if (auto error = session.error()) {
            out.setError(std::move(*error));
            return;
        }
        nlohmann::json body = {{"AccessToken", session.result()->accessToken}};
        self->pool_->client()
            .call<GetDetailsResponse>("GetUser", body,
                                      [](const nlohmann::json& answer) {
                                          GetDetailsResponse response;
                                          response.username = Client::requiredString(answer, "Username");
                                          auto list = answer.find("UserAttributes");
                                          // A missing or non-array attribute list gives a response
                                          // with no attributes, and an attribute without a value
                                          // gets an empty string; the names are read as required
                                          // fields.
                                          if (list != answer.end() && list->is_array()) {
                                              for (const auto& item : *list) {
                                                  response.userAttributes.push_back(
                                                      {Client::requiredString(item, "Name"),
                                                       Client::optionalString(item, "Value").value_or("")});
                                              }
                                          }
                                          return response;
                                      })
            .continueWith([out](const Task<GetDetailsResponse>& details) {
                if (auto error = details.error()) {
                    out.setError(std::move(*error));
                } else {
                    out.setResult(*details.result());
                }
            });
    });
    return out.task();
}

// The local removal comes first and does not depend on the request, so the user is signed out on
// the device even with no network. The removed session is returned by the store, which is where
// the token to revoke comes from.
void User::signOut() {
    auto name = username();
    if (!name) return;
    auto& pool = *pool_;
    auto removed = pool.store().removeUser(pool.storeKey(), *name);
    pool.client().logger().info("signOut: local session removed");
    if (!removed || !removed->refreshToken) return;
    nlohmann::json body = {{"ClientId", pool.poolConfiguration().clientId},
                           {"Token", *removed->refreshToken}};
    pool.client().send(
        "RevokeToken", body,
        [logger = pool.client().logger()](std::optional<nlohmann::json>,
                                          std::optional<foundation::Error> error) {
            if (!error) return;
            // An error without a service type, such as a failed connection, becomes an empty
            // string, matches none of the names below and is logged as a warning.
            auto type = ServiceError::type(*error).value_or("");
            if (type == "UnsupportedOperationException" || type == "UnsupportedTokenTypeException" ||
                type == "Unsupported") {
                logger.info("RevokeToken: not offered by this pool; the local sign-out stands");
            } else {
                logger.warn("RevokeToken: the refresh token may still be valid at the pool");
            }
        });
}

}  // namespace userpool
