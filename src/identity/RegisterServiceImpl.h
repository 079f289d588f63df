#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RegisterResponse.h"
#include "identity/RegisterService.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URLSession.h"
#include "platform/userpool/AttributeType.h"
#include "platform/userpool/SignUpResponse.h"
#include "platform/userpool/Task.h"

// The process-wide registration service. Registered objects are held strongly, so a screen keeps
// receiving outcomes until another registers in its place; an outcome goes to the object
// registered when it arrives. Pre-check answers arrive on the main queue, sign-up outcomes on the
// user-pool client's worker thread; the fields are guarded because both read them.
class RegisterServiceImpl : public RegisterService, public std::enable_shared_from_this<RegisterServiceImpl> {
  public:
    static std::shared_ptr<RegisterServiceImpl> sharedInstance();

    static constexpr const char* kRegistrationErrorTitle = "Registration Error";
    static constexpr const char* kAlreadyRegisteredMessage = "User already registered please login";
    static constexpr const char* kNotProvisionedMessage =
        "You are currently not provisioned for this service.";
    // For failures that bring no text of their own (a lost connection, a rejection by the pool's
    // pre-sign-up check that names none of the known reasons): the screen still needs something to
    // show when it takes its progress alert down.
    static constexpr const char* kRegistrationFailedMessage =
        "We could not complete your registration. Please try again later.";
    static constexpr const char* kRegistrationSuccessMessage = "User Registration Successful";

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<RegistrationDelegate> delegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    void registerPreCheckDelegate(std::shared_ptr<RegisterPreCheckDelegate> preCheckDelegate) override;
    void setDeviceToken(const std::string& deviceToken) override;
    std::optional<std::string> getDeviceToken() override;
    void generatePassword(const std::shared_ptr<User>& user) override;
    // Signs the record up with the pool: user name and generated password from the record, the
    // person's details as attributes (see signUpAttributes). Returns at once. When the phone's user
    // exists unconfirmed, the pool is asked for a new code for it and the outcome is
    // handleAlreadyRegisteredUnConfirmedUser; when it exists confirmed, "already registered".
    void registerUser(const std::shared_ptr<User>& user);
    void validateUser(const std::shared_ptr<User>& user) override;
    void validatePII(const std::shared_ptr<User>& user) override;
    void validateDOB(const std::shared_ptr<User>& user) override;
    void validatePhone(const std::shared_ptr<User>& user) override;
    void setUser(std::shared_ptr<User> user) override;
    std::shared_ptr<User> getUser() override;
    // The backend's answer to the request, as the client hands it over. Public so that an answer can
    // be handed in directly (tests, fuzzing).
    void handlePreCheckAnswer(const std::optional<foundation::Data>& data,
                              const std::optional<foundation::HTTPURLResponse>& response);

  private:
    RegisterServiceImpl() = default;

    // The sign-up attributes, in this order: given_name, family_name,
    // birthdate (when the record has one, also empty), custom:ssn, email, phone_number ("+1" and
    // the digits), custom:referringGuid (when a text is stored under "referredby", also empty) and
    // custom:device_push_id (when a non-empty device token is stored). Values go as they stand.
    std::vector<userpool::AttributeType> signUpAttributes(const User& user) const;

    void showAlert();
    void sendPreCheck(const std::shared_ptr<User>& user);
    // `user` and `pool` are those of a sign-up that was sent, else null.
    void processSignUpResponse(std::shared_ptr<User> user, std::shared_ptr<AWSCognitoDelegate> pool,
                               const userpool::Task<userpool::SignUpResponse>& response);
    // A sign-up refused because the phone's user exists: a new code when it is unconfirmed.
    void offerNewCode(AWSCognitoDelegate& pool, const std::shared_ptr<User>& user);
    void handleSignUpResponse(const RegisterResponse& response);

    mutable std::mutex mutex_;
    std::shared_ptr<User> user_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<RegistrationDelegate> delegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
    std::shared_ptr<RegisterPreCheckDelegate> preCheckDelegate_;
    std::optional<std::string> deviceToken_;
    // User name and password of the last sign-up the pool took and left unconfirmed.
    std::optional<std::pair<std::string, std::string>> unconfirmedSignUp_;
};
