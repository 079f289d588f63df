/*
 * Declares one object with two roles: the login service the screens call, and the
 * password-authentication handler the pool calls. Both roles share the ordinary receiver and the
 * mutex, while the two flags serve just the session logins. Inheriting both interfaces lets the
 * launch code cast from one role to the other.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "identity/LoginService.h"
#include "platform/userpool/PasswordAuthentication.h"

class LoginServiceImpl : public LoginService,
                         public userpool::PasswordAuthentication,
                         public std::enable_shared_from_this<LoginServiceImpl> {
  public:
    static std::shared_ptr<LoginServiceImpl> sharedInstance();

    void registerDelegate(std::shared_ptr<LoginDelegate> delegate) override;
    void registerPostRegistrationLoginDelegate(std::shared_ptr<LoginDelegate> delegate) override;
    void registerMigratedUserLoginDelegate(std::shared_ptr<LoginDelegate> delegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    bool isSignIn() override;
    void login(const std::string& username, const std::string& password) override;
    void postRegistrationLogin(const std::string& username, const std::string& password) override;
    void migratedUserLogin(const std::string& username, const std::string& password) override;

    // The pool's request for a password is kept but never answered: the passwordless sign-in
    // screens take over and open the session themselves.
    void getDetails(const userpool::PasswordAuthenticationInput& input,
                    std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>>
                        completionSource) override;
    void didCompleteStepWithError(const std::optional<foundation::Error>& error) override;

    static constexpr const char* kLoginSuccessMessage = "Successful Login";

  private:
    // Ordinary has no flag of its own; it is the state in which both flags are false.
    enum class Kind { Ordinary, PostRegistration, MigratedUser };

    LoginServiceImpl() = default;

    void startLogin(Kind kind, const std::string& username, const std::string& password);
    void processLoginResponse(const userpool::Task<userpool::UserSession>& response);
    // Static, since it depends on the error alone; session outcomes and handler calls thus produce
    // the same response.
    static std::shared_ptr<RegisterResponse> responseFor(const std::optional<foundation::Error>& error);
    // Must be called without the mutex, because the receiver may start another login from inside
    // the call.
    static void deliver(const std::shared_ptr<LoginDelegate>& receiver,
                        std::shared_ptr<RegisterResponse> response);

    // The screens write on the main thread; continuations and the pool's handler calls read and
    // clear on worker threads.
    mutable std::mutex mutex_;
    // Holds the latest source handed to getDetails.
    std::shared_ptr<userpool::TaskCompletionSource<userpool::PasswordAuthenticationDetails>>
        passwordAuthenticationCompletion_;
    // Lock it to a shared pointer before use; the result is null once the screen is gone.
    std::weak_ptr<LoginDelegate> delegate_;
    // Unlike the ordinary receiver, the two special ones are owned here until another registration
    // replaces them.
    std::shared_ptr<LoginDelegate> postRegistrationLoginDelegate_;
    std::shared_ptr<LoginDelegate> migratedUserLoginDelegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
    // Set when the matching login starts; cleared by the outcome it routes or by an ordinary
    // login.
    bool postRegistrationLogin_ = false;
    bool migratedUserLogin_ = false;
};
