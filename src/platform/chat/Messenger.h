#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace chat {

// The attributes sent for the registered user.
struct UserAttributes {
    std::optional<std::string> name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::map<std::string, std::string> customAttributes;
    std::optional<std::string> userId;  // the application's own identifier of the user
};

// Stand-in for the in-app chat service's client. It keeps what the application told it — the
// configuration, the registered user and their attributes, the push token and whether the
// messenger is shown — observable for tests and for the presenter, which draws the messenger
// panel. Safe from any thread.
class Messenger {
  public:
    static std::shared_ptr<Messenger> shared();

    struct State {
        std::optional<std::string> apiKey;
        std::optional<std::string> appId;
        std::optional<std::string> userId;  // the registered user, absent after logout
        UserAttributes attributes;
        std::optional<foundation::Data> deviceToken;
        bool messengerVisible = false;
    };

    void setApiKey(const std::string& apiKey, const std::string& appId);
    void registerUser(const std::string& userId);
    void updateUser(const UserAttributes& attributes);  // merged into the registered user's
    void setDeviceToken(const foundation::Data& token);
    void presentMessenger();
    void hideMessenger();
    // Forgets the registered user and their attributes and hides the messenger.
    void logout();

    State state() const;
    // Every call in order by name ("setApiKey", "registerUser", "updateUser", ...), for tests.
    std::vector<std::string> calls() const;
    // Called after each change, on the thread that made it (the presenter hops to its own loop).
    void setObserver(std::function<void(const State&)> observer);

    Messenger() = default;

  private:
    // Applies `apply` to the state and tells the observer, recording `call`.
    void change(const char* call, const std::function<void(State&)>& apply);

    mutable std::mutex mutex_;
    State state_;
    std::vector<std::string> calls_;
    std::function<void(const State&)> observer_;
};

}  // namespace chat
