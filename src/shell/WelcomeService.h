#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/HDAPIDelegate.h"
#include "identity/AWSCognitoDelegate.h"
#include "shell/WelcomeDelegate.h"

// The launch decisions' door to the user pool and the backend: whether the pool holds a signed-in
// user, the automatic login of a returning user, and the migration of a legacy account's
// credentials.
class WelcomeService {
  public:
    virtual ~WelcomeService() = default;

    // Held strongly; each registration replaces the previous delegate.
    virtual void registerDelegate(std::shared_ptr<WelcomeDelegate> delegate) = 0;
    // Kept only; requests go through HDAPIHandler::sharedInstance().
    virtual void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) = 0;
    // Held strongly; also has the wrapper load the pool's current user.
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;

    // The wrapper's user name; nothing before a wrapper is registered.
    virtual std::optional<std::string> getUserName() = 0;
    // (user name, password) of the last successful migration; (nothing, nothing) before one.
    virtual std::pair<std::optional<std::string>, std::optional<std::string>> getNewUsernameAndPassword() = 0;
    // Sends the legacy user name to the backend and returns at once. Only a successful answer
    // reaches the delegate (handleNewUsernameAndPassword); a failure is only written to the console.
    virtual void setNewUsernameAndPassword(const std::string& oldUsername) = 0;
    // False before a wrapper is registered.
    virtual bool isUserSignedIn() = 0;
    // Asks the pool for the current user's details; the outcome reaches handleAutoLoginComplete.
    virtual void login() = 0;
    virtual void signOut() = 0;
};
