#pragma once

#include <memory>
#include <string>

#include "identity/AWSCognitoDelegate.h"
#include "identity/AlertDelegate.h"
#include "identity/SignInDelegate.h"

// First step of passwordless sign-in: the pool texts a one-time code to the phone on record.
class SignInService {
  public:
    virtual ~SignInService() = default;

    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<SignInDelegate> delegate) = 0;
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;
    // A fresh random password for the pool; the caller keeps it for the later steps.
    virtual std::string generatePassword() = 0;
    // Starts the pool's forgot-password flow for `username`, whose code serves as the sign-in code;
    // the outcome reaches the delegate registered when it arrives. Throws
    // QuillmoretError::SignInInputValidationError for an empty name, before anything else happens.
    virtual void initiateSignIn(const std::string& username) = 0;
};
