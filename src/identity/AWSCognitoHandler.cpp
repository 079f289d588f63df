/*
 * Forwards identity requests to one user pool, opened from the configured key, and keeps a
 * selected user in user_ between calls. initUser, isUserSignedIn and getUserDetails fill an empty
 * selection from the pool's current user; getSession fills it from the given name, and
 * forgotPassword replaces it. confirmSignUp, resendConfirmationCode and getUser look a user up by
 * name and leave the selection alone. mutex_ guards user_, and each request starts on a local copy
 * after the lock is released.
 */
#include "identity/AWSCognitoHandler.h"

#include "core/Config.h"

namespace {
// A request that cannot be made (no pool, or no selected user where one is needed) still ends,
// with an error, so the caller's continuation runs and its screen can take its alert down.
template <typename T>
userpool::Task<T> unavailable(const char* what) {
    // The domain, code and __type are the same for each cause; only the message tells "No user
    // pool" from "No user selected".
    foundation::Error error{"QuillmoretIdentityErrorDomain", 1, nlohmann::json::object()};
    error.userInfo["__type"] = "NotAuthorizedException";
    error.userInfo["message"] = what;
    return userpool::Task<T>::fromError(std::move(error));
}
}  // namespace

std::shared_ptr<AWSCognitoHandler> AWSCognitoHandler::sharedInstance() {
    // The shared_ptr is itself on the heap and never deleted, so the handler outlives static
    // destruction and a continuation still running at exit does not find it destroyed.
    static auto* instance = new std::shared_ptr<AWSCognitoHandler>(new AWSCognitoHandler());
    return *instance;
}

AWSCognitoHandler::AWSCognitoHandler()
    : pool_(userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey())) {}

// Returns an owning copy, so the caller's user stays alive if forgotPassword replaces user_ once
// the lock is gone. It does not ask the pool, so it gives null until something has been selected.
std::shared_ptr<userpool::User> AWSCognitoHandler::selectedUser() const {
    std::lock_guard lock(mutex_);
    return user_;
}

// The test and the assignment share one lock, so two threads cannot each select a user. An
// existing selection wins over the pool's current user.
std::shared_ptr<userpool::User> AWSCognitoHandler::selectCurrentUser() {
    std::lock_guard lock(mutex_);
    if (!user_ && pool_) user_ = pool_->currentUser();
    return user_;
}

userpool::Task<userpool::SignUpResponse> AWSCognitoHandler::signup(const std::string& username,
                                                                   const std::string& password,
                                                                   const UserPoolAttributes& userAttributes,
                                                                   const UserPoolAttributes& validationData) {
    if (!pool_) return unavailable<userpool::SignUpResponse>("No user pool");
    return pool_->signUp(username, password, userAttributes, validationData);
}

userpool::Task<userpool::ConfirmSignUpResponse> AWSCognitoHandler::confirmSignUp(const std::string& username,
                                                                                 const std::string& confirmationCode,
                                                                                 bool forceAliasCreation) {
    // Looked up by name because the account being confirmed need not be the selected one; user_
    // stays as it was.
    auto user = getUser(username);
    if (!user) return unavailable<userpool::ConfirmSignUpResponse>("No user pool");
    return user->confirmSignUp(confirmationCode, forceAliasCreation);
}

userpool::Task<userpool::ResendConfirmationCodeResponse> AWSCognitoHandler::resendConfirmationCode(
    const std::string& username) {
    auto user = getUser(username);
    if (!user) return unavailable<userpool::ResendConfirmationCodeResponse>("No user pool");
    return user->resendConfirmationCode();
}

void AWSCognitoHandler::initUser() { selectCurrentUser(); }

void AWSCognitoHandler::clearLastKnownUser() {
    if (pool_) pool_->clearLastKnownUser();
}

std::shared_ptr<userpool::User> AWSCognitoHandler::getUser(const std::string& user) {
    return pool_ ? pool_->getUser(user) : nullptr;
}

std::optional<std::string> AWSCognitoHandler::getUserName() {
    auto user = selectedUser();
    // An empty result means either that no user is selected or that the selected user has no name.
    return user ? user->username() : std::nullopt;
}

bool AWSCognitoHandler::isUserSignedIn() {
    auto user = selectCurrentUser();
    return user && user->isSignedIn();
}

void AWSCognitoHandler::signOut() {
    // user_ still points to this user afterwards, so a later isUserSignedIn asks the same object
    // rather than the pool.
    if (auto user = selectedUser()) user->signOut();
}

userpool::Task<userpool::GetDetailsResponse> AWSCognitoHandler::getUserDetails() {
    auto user = selectCurrentUser();
    // A device that remembers nobody still asks: the nameless user has no session, so the pool
    // asks for an interactive sign-in, which brings up the sign-in screens. It is not selected.
    if (!user && pool_) user = pool_->getUser("");
    if (!user) return unavailable<userpool::GetDetailsResponse>("No user pool");
    return user->getDetails();
}

userpool::Task<userpool::UserSession> AWSCognitoHandler::getSession(const std::string& username,
                                                                    const std::string& password,
                                                                    const UserPoolAttributes& validationData) {
    std::shared_ptr<userpool::User> user;
    {
        std::lock_guard lock(mutex_);
        // The name picks a user only when none is selected; otherwise the existing user receives
        // it through getSession below.
        if (!user_ && pool_) user_ = pool_->getUser(username);
        user = user_;
    }
    if (!user) return unavailable<userpool::UserSession>("No user pool");
    return user->getSession(username, password, validationData);
}

userpool::Task<userpool::ForgotPasswordResponse> AWSCognitoHandler::forgotPassword(const std::string& username) {
    std::shared_ptr<userpool::User> user;
    {
        std::lock_guard lock(mutex_);
        // Replaces any earlier selection, because confirmForgotPassword takes no name: with "ben"
        // selected, forgotPassword("ana") makes the later code and password go to "ana".
        if (pool_) user_ = pool_->getUser(username);
        user = user_;
    }
    if (!user) return unavailable<userpool::ForgotPasswordResponse>("No user pool");
    return user->forgotPassword();
}

userpool::Task<userpool::ConfirmForgotPasswordResponse> AWSCognitoHandler::confirmForgotPassword(
    const std::string& confirmationCode, const std::string& password) {
    // Uses selectedUser, not selectCurrentUser, so with nothing selected the call ends in an error
    // instead of resetting the password of the pool's current user.
    auto user = selectedUser();
    if (!user) return unavailable<userpool::ConfirmForgotPasswordResponse>("No user selected");
    return user->confirmForgotPassword(confirmationCode, password);
}
