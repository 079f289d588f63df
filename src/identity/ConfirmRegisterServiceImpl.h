#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "identity/ConfirmRegisterService.h"
#include "platform/userpool/ConfirmSignUpResponse.h"
#include "platform/userpool/ResendConfirmationCodeResponse.h"
#include "platform/userpool/Task.h"

// The process-wide registration code confirmation service. Registered objects are held strongly;
// an outcome goes to the delegate registered when it arrives, on the user-pool client's worker
// thread. The fields are guarded because those continuations read them while screens write them.
class ConfirmRegisterServiceImpl : public ConfirmRegisterService,
                                   public std::enable_shared_from_this<ConfirmRegisterServiceImpl> {
  public:
    static std::shared_ptr<ConfirmRegisterServiceImpl> sharedInstance();

    static constexpr const char* kConfirmSuccessMessage = "Registration Complete";
    static constexpr const char* kResendSuccessPrefix = "Code resent to ";
    // When the pool's answer names no destination.
    static constexpr const char* kResendSuccessMessage = "Code resent";

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<ConfirmRegistrationDelegate> delegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    void setCredential(const std::string& username, const std::string& password,
                       const std::string& phone) override;
    std::string getUserName() override;
    std::string getPassword() override;
    std::string getPhone() override;
    void confirm(const std::string& confirmationCode) override;
    void resendConfirmationCode() override;

  private:
    ConfirmRegisterServiceImpl() = default;

    void showAlert();
    std::shared_ptr<AWSCognitoDelegate> pool() const;
    std::shared_ptr<ConfirmRegistrationDelegate> delegate() const;
    void processConfirmResponse(const userpool::Task<userpool::ConfirmSignUpResponse>& response);
    void processResendConfirmationCodeResponse(
        const userpool::Task<userpool::ResendConfirmationCodeResponse>& response);

    mutable std::mutex mutex_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> phone_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<ConfirmRegistrationDelegate> delegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
};
