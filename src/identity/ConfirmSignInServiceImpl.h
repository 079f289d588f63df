#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "identity/ConfirmSignInService.h"

class ConfirmSignInServiceImpl : public ConfirmSignInService,
                                 public std::enable_shared_from_this<ConfirmSignInServiceImpl> {
  public:
    static std::shared_ptr<ConfirmSignInServiceImpl> sharedInstance();

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<ConfirmSignInDelegate> delegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    void setCredential(const std::string& username, const std::string& password,
                       const std::string& phone) override;
    // Before setCredential these give the empty text.
    std::string getUserName() override;
    std::string getPassword() override;
    std::string getPhone() override;
    void confirm(const std::string& confirmationCode) override;
    void resendConfirmationCode() override;

    static constexpr const char* kSignInCompleteMessage = "Sign In Complete";
    static constexpr const char* kCodeResentToPrefix = "Code resent to ";
    // When the pool does not say where the new code went, the message says only that it was sent
    // rather than ending in a dangling "to ".
    static constexpr const char* kCodeResentMessage = "Code resent";

  private:
    ConfirmSignInServiceImpl() = default;

    void processConfirmResponse(const userpool::Task<userpool::ConfirmForgotPasswordResponse>& response);
    void processResendConfirmationCodeResponse(
        const userpool::Task<userpool::ForgotPasswordResponse>& response);
    std::shared_ptr<ConfirmSignInDelegate> currentDelegate() const;

    // Written by the screens on the main thread; `delegate_` is read by continuations on a worker.
    mutable std::mutex mutex_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> phone_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<ConfirmSignInDelegate> delegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
};
