#pragma once

#include <memory>
#include <mutex>

#include "identity/AWSCognitoDelegate.h"
#include "platform/userpool/UserPool.h"

// The wrapper around the user pool registered at launch under the sign-in provider key. It keeps
// one selected pool user, on which the user-bound requests are made: the passwordless sign-in
// selects a user with forgotPassword, confirms the code on it and opens its session, so the screens
// can then read its name. Nothing clears the selection; sign-out leaves it in place.
class AWSCognitoHandler : public AWSCognitoDelegate {
public:
    // Created on first use, which must come after the launch registered the pool.
    static std::shared_ptr<AWSCognitoHandler> sharedInstance();

    userpool::Task<userpool::SignUpResponse> signup(const std::string& username, const std::string& password,
                                                    const UserPoolAttributes& userAttributes,
                                                    const UserPoolAttributes& validationData) override;
    userpool::Task<userpool::ConfirmSignUpResponse> confirmSignUp(const std::string& username,
                                                                  const std::string& confirmationCode,
                                                                  bool forceAliasCreation) override;
    userpool::Task<userpool::ResendConfirmationCodeResponse> resendConfirmationCode(
        const std::string& username) override;
    void initUser() override;
    void clearLastKnownUser() override;
    std::shared_ptr<userpool::User> getUser(const std::string& user) override;
    std::optional<std::string> getUserName() override;
    bool isUserSignedIn() override;
    void signOut() override;
    userpool::Task<userpool::GetDetailsResponse> getUserDetails() override;
    userpool::Task<userpool::UserSession> getSession(const std::string& username, const std::string& password,
                                                     const UserPoolAttributes& validationData) override;
    userpool::Task<userpool::ForgotPasswordResponse> forgotPassword(const std::string& username) override;
    userpool::Task<userpool::ConfirmForgotPasswordResponse> confirmForgotPassword(const std::string& confirmationCode,
                                                                                  const std::string& password) override;

private:
    AWSCognitoHandler();
    // The selected user; when none is selected, the pool's current user becomes it.
    std::shared_ptr<userpool::User> selectCurrentUser();
    std::shared_ptr<userpool::User> selectedUser() const;

    mutable std::mutex mutex_;  // the selection is read by worker-thread callers too
    std::shared_ptr<userpool::User> user_;
    const std::shared_ptr<userpool::UserPool> pool_;
};
