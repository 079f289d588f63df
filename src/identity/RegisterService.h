#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/User.h"
#include "identity/AWSCognitoDelegate.h"
#include "identity/AlertDelegate.h"
#include "identity/RegisterPreCheckDelegate.h"
#include "identity/RegistrationDelegate.h"

// Registration of a new person over the personal-details, date-of-birth and phone-verification
// screens. The person's record is shared by reference: the screens fill fields of the record the
// service holds, and every later check and the sign-up see them.
//
// The checks throw before they change anything, show an alert or send anything: validatePII a
// RegisterError naming every failing field, validateDOB QuillmoretError::InvalidDOBError,
// validatePhone QuillmoretError::InvalidPhoneNumberError, validateUser
// QuillmoretError::InvalidUserNameError. A passing check starts a request and returns at once.
class RegisterService {
  public:
    virtual ~RegisterService() = default;

    virtual void registerAlert(std::shared_ptr<AlertDelegate> alert) = 0;
    virtual void registerDelegate(std::shared_ptr<RegistrationDelegate> delegate) = 0;
    // The installation's push device token (lower-case hex), absent until one was set.
    virtual std::optional<std::string> getDeviceToken() = 0;
    virtual void setDeviceToken(const std::string& deviceToken) = 0;
    virtual void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) = 0;
    virtual void registerPreCheckDelegate(std::shared_ptr<RegisterPreCheckDelegate> preCheckDelegate) = 0;
    // Writes a new ten-character password into the record; the person never sees it.
    virtual void generatePassword(const std::shared_ptr<User>& user) = 0;
    // Stores the record and signs it up; the outcome reaches the RegistrationDelegate.
    virtual void validateUser(const std::shared_ptr<User>& user) = 0;
    // Stores the record and sends the pre-check; the outcome reaches the RegisterPreCheckDelegate.
    virtual void validatePII(const std::shared_ptr<User>& user) = 0;
    // Stores the record and sends the pre-check again, now with the birth date.
    virtual void validateDOB(const std::shared_ptr<User>& user) = 0;
    // Signs the record up (without storing it); the outcome reaches the RegistrationDelegate.
    virtual void validatePhone(const std::shared_ptr<User>& user) = 0;
    virtual void setUser(std::shared_ptr<User> user) = 0;
    // The stored record itself, not a copy; null while none was stored.
    virtual std::shared_ptr<User> getUser() = 0;
};
