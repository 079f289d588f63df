/*
 * Abstract interface for sign-up, sign-in, password reset and sign-out against a user pool. Some
 * calls name their user, while others, such as getUserDetails and confirmForgotPassword, take no
 * name and rely on a user the implementation has kept from an earlier call. That makes the order
 * of calls part of the contract: a password reset starts with forgotPassword, which names the
 * user, and ends with confirmForgotPassword.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/userpool/AttributeType.h"
#include "platform/userpool/ConfirmForgotPasswordResponse.h"
#include "platform/userpool/ConfirmSignUpResponse.h"
#include "platform/userpool/ForgotPasswordResponse.h"
#include "platform/userpool/GetDetailsResponse.h"
#include "platform/userpool/ResendConfirmationCodeResponse.h"
#include "platform/userpool/SignUpResponse.h"
#include "platform/userpool/Task.h"
#include "platform/userpool/User.h"
#include "platform/userpool/UserSession.h"

using UserPoolAttributes = std::optional<std::vector<userpool::AttributeType>>;

// The services' one door to the user pool. Every request returns the pool's task at once; the
// caller attaches its own continuation, which runs on a worker thread.
class AWSCognitoDelegate {
public:
    virtual ~AWSCognitoDelegate() = default;

    virtual userpool::Task<userpool::SignUpResponse> signup(const std::string& username, const std::string& password,
                                                            const UserPoolAttributes& userAttributes,
                                                            const UserPoolAttributes& validationData) = 0;
    virtual userpool::Task<userpool::ConfirmSignUpResponse> confirmSignUp(const std::string& username,
                                                                          const std::string& confirmationCode,
                                                                          bool forceAliasCreation) = 0;
    virtual userpool::Task<userpool::ResendConfirmationCodeResponse> resendConfirmationCode(
        const std::string& username) = 0;
    // Distinct from signOut: in AWSCognitoHandler this call goes to the pool and leaves the
    // selected user in place, whereas signOut acts on the selected user.
    virtual void clearLastKnownUser() = 0;
    virtual void initUser() = 0;
    virtual std::optional<std::string> getUserName() = 0;
    // Can be null, as in AWSCognitoHandler when there is no pool, so check the result. Asking for
    // a user here does not select it for the calls that take no name.
    virtual std::shared_ptr<userpool::User> getUser(const std::string& user) = 0;
    virtual bool isUserSignedIn() = 0;
    virtual void signOut() = 0;
    virtual userpool::Task<userpool::GetDetailsResponse> getUserDetails() = 0;
    virtual userpool::Task<userpool::UserSession> getSession(const std::string& username, const std::string& password,
                                                             const UserPoolAttributes& validationData) = 0;
    virtual userpool::Task<userpool::ForgotPasswordResponse> forgotPassword(const std::string& username) = 0;
    // Takes no username: the code and new password go to the user currently selected, normally the
    // one named to forgotPassword.
    virtual userpool::Task<userpool::ConfirmForgotPasswordResponse> confirmForgotPassword(
        const std::string& confirmationCode, const std::string& password) = 0;
};
