#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/userpool/AttributeType.h"
#include "platform/userpool/Client.h"
#include "platform/userpool/InteractiveAuthenticationDelegate.h"
#include "platform/userpool/PoolConfiguration.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/SignUpResponse.h"
#include "platform/userpool/Task.h"

namespace userpool {

class User;

// One user pool with its app client, as the application registered it under a key. Requests run
// off the calling thread and report through tasks; nothing here ever waits on the main queue.
// Sessions and the last known user name live in the session store (see SessionStore).
class UserPool : public std::enable_shared_from_this<UserPool> {
  public:
    // Registers a pool under `key`, replacing an earlier registration under that key.
    static void registerPool(const ServiceConfiguration& configuration,
                             const PoolConfiguration& poolConfiguration, const std::string& key);
    // The pool registered under `key`, or null.
    static std::shared_ptr<UserPool> pool(const std::string& key);
    static void removePool(const std::string& key);

    // Prefer registerPool; a pool made directly is not found by key. `store` defaults to the
    // shared store of SessionStore::defaultPath().
    UserPool(ServiceConfiguration configuration, PoolConfiguration poolConfiguration,
             std::shared_ptr<SessionStore> store = nullptr);

    // The user the pool last opened a session for (kept across restarts), or null when none.
    std::shared_ptr<User> currentUser();
    // A user object for `username`; users are cheap handles, and two for one name share their session.
    std::shared_ptr<User> getUser(const std::string& username);
    // Forgets the last known user name (its stored session stays with its name).
    void clearLastKnownUser();
    std::optional<std::string> lastKnownUsername() const;

    // SignUp. An absent list is left out of the request.
    Task<SignUpResponse> signUp(const std::string& username, const std::string& password,
                                const std::optional<std::vector<AttributeType>>& userAttributes,
                                const std::optional<std::vector<AttributeType>>& validationData);

    // The current user's ID token: from the store while it is valid, refreshed when it has expired,
    // and through the interactive-authentication delegate when there is no session at all (then the
    // task completes only if the delegate's handler is ever given details).
    Task<std::string> token();
    // The current user's ID token while the stored one is valid, read on the calling thread (the
    // store is in memory); none when token() would have to refresh it or ask for a sign-in.
    std::optional<std::string> validStoredToken();

    // How many times a request has turned to the interactive-authentication delegate (no session,
    // or the pool refused the refresh). A caller blocked on token() stops waiting when this moves:
    // that task then completes only after a sign-in, which its own wait would hold up.
    std::uint64_t signInsAsked() const { return signInsAsked_.load(); }
    void noteSignInAsked() { ++signInsAsked_; }

    // Held weakly: the delegate's owner decides how long it lives.
    void setDelegate(std::weak_ptr<InteractiveAuthenticationDelegate> delegate);
    std::shared_ptr<InteractiveAuthenticationDelegate> delegate() const;

    const ServiceConfiguration& configuration() const { return client_.configuration(); }
    const PoolConfiguration& poolConfiguration() const { return poolConfiguration_; }
    const Client& client() const { return client_; }
    SessionStore& store() const { return *store_; }
    // The key of this pool's entries in the store: the app client id.
    const std::string& storeKey() const { return poolConfiguration_.clientId; }

  private:
    Client client_;
    PoolConfiguration poolConfiguration_;
    std::shared_ptr<SessionStore> store_;
    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> signInsAsked_{0};
    std::weak_ptr<InteractiveAuthenticationDelegate> delegate_;
};

}  // namespace userpool
