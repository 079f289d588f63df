/*
 * Declares the process-wide sign-in service, which keeps the registered alert, delegate and pool
 * under one mutex.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "identity/SignInService.h"

class SignInServiceImpl : public SignInService, public std::enable_shared_from_this<SignInServiceImpl> {
  public:
    static std::shared_ptr<SignInServiceImpl> sharedInstance();

    void registerAlert(std::shared_ptr<AlertDelegate> alert) override;
    void registerDelegate(std::shared_ptr<SignInDelegate> delegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    std::string generatePassword() override;
    void initiateSignIn(const std::string& username) override;

    static constexpr const char* kSignInCodeSentMessage = "Sign In Confirmation Code Sent";

  private:
    // Private, so that instances come from sharedInstance() and are owned by a shared_ptr; without
    // such an owner weak_from_this() would be empty and the outcome of a request would be lost.
    SignInServiceImpl() = default;

    // The screen registers on the main thread while a continuation reads `delegate_` on a worker.
    mutable std::mutex mutex_;
    std::shared_ptr<AlertDelegate> alert_;
    std::shared_ptr<SignInDelegate> delegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
};
