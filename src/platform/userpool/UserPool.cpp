/*
 * Keeps the process-wide table of pools by key, and gives each pool its users, sign-up and ID
 * tokens. Session work is left to User: token() picks the last known user, or a nameless one, and
 * passes on the ID token from its getSession. Users hold a shared pointer to their pool, so a pool
 * must itself be owned by a shared pointer before it can make them.
 */
#include "platform/userpool/UserPool.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "platform/userpool/User.h"

namespace userpool {

namespace {

// Guards the table below; each access to registry() in this code holds it.
std::mutex registryMutex;
std::map<std::string, std::shared_ptr<UserPool>>& registry() {
    // Allocated once and not deleted, so the table stays valid for code that still runs while
    // static objects are being destroyed at exit.
    static auto* pools = new std::map<std::string, std::shared_ptr<UserPool>>();
    return *pools;
}

nlohmann::json attributeList(const std::vector<AttributeType>& attributes) {
    auto list = nlohmann::json::array();
    for (const auto& attribute : attributes)
        list.push_back({{"Name", attribute.name}, {"Value", attribute.value}});
    return list;
}

}  // namespace

void UserPool::registerPool(const ServiceConfiguration& configuration,
                            const PoolConfiguration& poolConfiguration, const std::string& key) {
    // Built before the lock is taken, so lookups of other pools do not wait while the constructor
    // obtains its store.
    auto pool = std::make_shared<UserPool>(configuration, poolConfiguration);
    std::lock_guard lock(registryMutex);
    registry()[key] = std::move(pool);
}

std::shared_ptr<UserPool> UserPool::pool(const std::string& key) {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(key);
    return it == registry().end() ? nullptr : it->second;
}

// Only the table's reference goes: users and callers that hold the pool keep it working. An
// unknown key does nothing.
void UserPool::removePool(const std::string& key) {
    std::lock_guard lock(registryMutex);
    registry().erase(key);
}

// The default store needs client_'s logger, which works because client_ is declared before store_
// and members are initialised in declaration order. Keep that order in the class.
UserPool::UserPool(ServiceConfiguration configuration, PoolConfiguration poolConfiguration,
                   std::shared_ptr<SessionStore> store)
    : client_(std::move(configuration)),
      poolConfiguration_(std::move(poolConfiguration)),
      store_(store ? std::move(store)
                   : SessionStore::forPath(SessionStore::defaultPath(), client_.logger())) {}

std::shared_ptr<User> UserPool::currentUser() {
    auto name = lastKnownUsername();
    return name ? getUser(*name) : nullptr;
}

std::shared_ptr<User> UserPool::getUser(const std::string& username) {
    return std::make_shared<User>(shared_from_this(), username);
}

void UserPool::clearLastKnownUser() {
    store_->clearLastKnownUsername(storeKey());
}

std::optional<std::string> UserPool::lastKnownUsername() const {
    return store_->lastKnownUsername(storeKey());
}

Task<SignUpResponse> UserPool::signUp(const std::string& username, const std::string& password,
                                      const std::optional<std::vector<AttributeType>>& userAttributes,
                                      const std::optional<std::vector<AttributeType>>& validationData) {
    nlohmann::json body = {
        {"ClientId", poolConfiguration_.clientId}, {"Username", username}, {"Password", password}};
    // A list that is present but empty is still sent, as an empty array.
    if (userAttributes) body["UserAttributes"] = attributeList(*userAttributes);
    if (validationData) body["ValidationData"] = attributeList(*validationData);
    // The same object goes into the response and receives the confirmed status, so the caller's
    // user already knows whether a confirmation is due.
    auto user = getUser(username);
    return client_.call<SignUpResponse>("SignUp", body, [user](const nlohmann::json& answer) {
        auto confirmed = answer.find("UserConfirmed");
        // The flag decides the user's status, so an answer without it is rejected rather than read
        // as unconfirmed.
        if (confirmed == answer.end() || !confirmed->is_boolean()) throw std::runtime_error("UserConfirmed");
        SignUpResponse response;
        response.user = user;
        response.userConfirmed = confirmed->get<bool>();
        response.userSub = Client::optionalString(answer, "UserSub").value_or("");
        response.codeDeliveryDetails = Client::codeDeliveryDetails(answer);
        user->setConfirmedStatus(response.userConfirmed ? UserStatus::Confirmed : UserStatus::Unconfirmed);
        return response;
    });
}

Task<std::string> UserPool::token() {
    auto user = currentUser();
    // Without a last known user, a nameless user object lets the interactive sign-in name it.
    if (!user) user = std::make_shared<User>(shared_from_this(), std::string());
    TaskCompletionSource<std::string> source;
    user->getSession().continueWith([source](const Task<UserSession>& session) {
        if (auto error = session.error()) {
            source.setError(std::move(*error));
        } else {
            source.setResult(session.result()->idToken);
        }
    });
    return source.task();
}

std::optional<std::string> UserPool::validStoredToken() {
    // With no last known user there is no name to look up, so the result is empty, as it is for an
    // expired session.
    auto user = currentUser();
    auto session = user ? user->validStoredSession() : std::nullopt;
    if (!session) return std::nullopt;
    return session->idToken;
}

void UserPool::setDelegate(std::weak_ptr<InteractiveAuthenticationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<InteractiveAuthenticationDelegate> UserPool::delegate() const {
    std::lock_guard lock(mutex_);
    // Gives null once the delegate's owner has released it; otherwise the returned pointer keeps
    // it alive for as long as the caller holds it.
    return delegate_.lock();
}

}  // namespace userpool
