#pragma once

#include <memory>
#include <string>

#include "identity/AWSCognitoDelegate.h"
#include "identity/AlertDelegate.h"
#include "identity/ConfirmSignInDelegate.h"

// Second step of passwordless sign-in: the typed code and the generated password complete the
// pool's forgot-password flow, which makes that password the user's. Between the sign-in screen
// and the code screen it keeps the pool user name, the generated password and the phone as shown.
class ConfirmSignInService {
  public:
    virtual ~ConfirmSignInService() = default;

    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<ConfirmSignInDelegate> delegate) = 0;
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;
    virtual void setCredential(const std::string& username, const std::string& password,
                               const std::string& phone) = 0;
    virtual std::string getUserName() = 0;
    virtual std::string getPassword() = 0;
    virtual std::string getPhone() = 0;
    // The code goes to the pool unchecked; the screen checks it first.
    virtual void confirm(const std::string& confirmationCode) = 0;
    // Asks the pool to text a new code to the stored user.
    virtual void resendConfirmationCode() = 0;
};
