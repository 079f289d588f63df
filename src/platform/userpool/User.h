#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/userpool/AttributeType.h"
#include "platform/userpool/ConfirmForgotPasswordResponse.h"
#include "platform/userpool/ConfirmSignUpResponse.h"
#include "platform/userpool/ForgotPasswordResponse.h"
#include "platform/userpool/GetDetailsResponse.h"
#include "platform/userpool/ResendConfirmationCodeResponse.h"
#include "platform/userpool/Task.h"
#include "platform/userpool/TaskCompletionSource.h"
#include "platform/userpool/UserSession.h"

namespace userpool {

class UserPool;
class PasswordAuthentication;

enum class UserStatus { Unknown, Unconfirmed, Confirmed };

// A user of a pool, named by its user name. Its session lives in the pool's session store, so
// every user object of one name sees the same session. Safe from any thread.
class User : public std::enable_shared_from_this<User> {
  public:
    // Obtained through UserPool::getUser / currentUser. An empty name makes a user whose name the
    // interactive sign-in will supply.
    User(std::shared_ptr<UserPool> pool, std::string username);

    // Absent only for a user whose name is not known yet.
    std::optional<std::string> username() const;
    // True while the store holds a session that can give an ID token without a password (a valid
    // ID token or a refresh token).
    bool isSignedIn() const;
    // Known after a sign-up or a confirmation through this object; Unknown otherwise.
    UserStatus confirmedStatus() const;
    void setConfirmedStatus(UserStatus status);

    Task<ConfirmSignUpResponse> confirmSignUp(const std::string& confirmationCode, bool forceAliasCreation);
    Task<ResendConfirmationCodeResponse> resendConfirmationCode();
    Task<ForgotPasswordResponse> forgotPassword();
    Task<ConfirmForgotPasswordResponse> confirmForgotPassword(const std::string& confirmationCode,
                                                              const std::string& password);

    // Opens a session with a user name and password (USER_PASSWORD_AUTH). On success the session is
    // stored under the pool's name for the user, which becomes the pool's last known user and this
    // object's name. Validation data, when given, travels as client metadata for the pool's triggers.
    Task<UserSession> getSession(const std::string& username, const std::string& password,
                                 const std::optional<std::vector<AttributeType>>& validationData);
    // The stored session while its ID token is valid; else refreshed (REFRESH_TOKEN_AUTH); else,
    // when there is none or the pool refuses the refresh, through the pool's interactive-
    // authentication delegate.
    Task<UserSession> getSession();
    // The stored session when its ID token is still valid, read right here: no request, no delegate.
    std::optional<UserSession> validStoredSession() const;
    // GetUser with the session's access token (opening the session as getSession() does).
    Task<GetDetailsResponse> getDetails();

    // Forgets this user's session at once, and the pool's last known user name when it is this
    // user's (nothing on the device names the person who left), then asks the pool to revoke the
    // refresh token (RevokeToken) without waiting; a pool that does not offer revocation is fine.
    void signOut();

  private:
    // The session the store holds for this user, valid or not.
    std::optional<UserSession> storedSession() const;
    void resumeSession(TaskCompletionSource<UserSession> out);
    void refreshSession(const std::string& name, const UserSession& stored,
                        TaskCompletionSource<UserSession> out);
    void authenticateInteractively(TaskCompletionSource<UserSession> out);
    void adoptUsername(const std::string& username);

    std::shared_ptr<UserPool> pool_;
    mutable std::mutex mutex_;
    std::string username_;
    UserStatus confirmedStatus_ = UserStatus::Unknown;
};

}  // namespace userpool
