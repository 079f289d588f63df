#pragma once

#include <memory>
#include <string>

#include "identity/AWSCognitoDelegate.h"
#include "identity/AlertDelegate.h"
#include "identity/ConfirmRegistrationDelegate.h"

// The second step of registration: confirms the pool sign-up with the code texted to the person,
// or has the pool send that code again. Between the phone-verification screen and the code screen
// it keeps the pool user name, the generated password and the phone number as shown.
class ConfirmRegisterService {
  public:
    virtual ~ConfirmRegisterService() = default;

    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<ConfirmRegistrationDelegate> delegate) = 0;
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;
    // Stored exactly as given, empty texts included.
    virtual void setCredential(const std::string& username, const std::string& password,
                               const std::string& phone) = 0;
    // The stored texts; empty before setCredential.
    virtual std::string getUserName() = 0;
    virtual std::string getPassword() = 0;
    virtual std::string getPhone() = 0;
    // Confirms the stored user's sign-up with the code as typed; the outcome reaches
    // ConfirmRegistrationDelegate::handleConfirmRegistration.
    virtual void confirm(const std::string& confirmationCode) = 0;
    // Outcome: ConfirmRegistrationDelegate::handleResendConfirmationCode.
    virtual void resendConfirmationCode() = 0;
};
