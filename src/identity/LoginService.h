#pragma once

#include <memory>
#include <string>

#include "identity/AWSCognitoDelegate.h"
#include "identity/LoginDelegate.h"

// Opens a user-pool session with a user name and password, for three kinds of login that each
// report to their own receiver: the ordinary one that ends passwordless sign-in, the one after a
// registration, and the one after a legacy account was migrated.
//
// The implementation is also the pool's password-authentication handler; the launch code reaches
// that side with std::dynamic_pointer_cast<userpool::PasswordAuthentication>.
class LoginService {
  public:
    virtual ~LoginService() = default;

    // Held weakly: the receiving screen's own lifetime decides how long it stays registered.
    virtual void registerDelegate(std::shared_ptr<LoginDelegate> delegate) = 0;
    virtual void registerPostRegistrationLoginDelegate(std::shared_ptr<LoginDelegate> delegate) = 0;
    virtual void registerMigratedUserLoginDelegate(std::shared_ptr<LoginDelegate> delegate) = 0;
    // Also makes the wrapper select the pool's current user when it has none selected.
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;

    // Each throws QuillmoretError::LoginInputValidationError when both texts are empty, before any
    // change; otherwise starts the session request and returns at once.
    virtual void login(const std::string& username, const std::string& password) = 0;
    virtual void postRegistrationLogin(const std::string& username, const std::string& password) = 0;
    virtual void migratedUserLogin(const std::string& username, const std::string& password) = 0;

    // False only while a post-registration and a migrated-user login are both pending.
    virtual bool isSignIn() = 0;
};
