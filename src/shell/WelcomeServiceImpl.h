#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/HDAPIDelegate.h"
#include "shell/WelcomeService.h"

// The process-wide welcome service.
//
// Migrated credentials are taken only from an HTTP 200 answer whose JSON object carries both a
// "username" and a "password" text; any other answer leaves the stored pair as it was and the
// delegate is not told. Credentials live only in memory and are never written to the console.
class WelcomeServiceImpl : public WelcomeService, public std::enable_shared_from_this<WelcomeServiceImpl> {
  public:
    static std::shared_ptr<WelcomeServiceImpl> sharedInstance();

    static constexpr const char* kAutoLoginSuccessMessage = "Auto Login Suggessful";

    void registerDelegate(std::shared_ptr<WelcomeDelegate> delegate) override;
    void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) override;
    void registerAuthenticationDelegate(std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate) override;
    std::optional<std::string> getUserName() override;
    std::pair<std::optional<std::string>, std::optional<std::string>> getNewUsernameAndPassword() override;
    void setNewUsernameAndPassword(const std::string& oldUsername) override;
    bool isUserSignedIn() override;
    void login() override;
    void signOut() override;
    // The backend's answer to the request, as the client hands it over. Public so that an answer can
    // be handed in directly (tests, fuzzing).
    void handleMigrationAnswer(const std::optional<foundation::Data>& data,
                               const std::optional<foundation::HTTPURLResponse>& response,
                               const std::optional<foundation::Error>& error);

  private:
    WelcomeServiceImpl() = default;

    std::shared_ptr<WelcomeDelegate> currentDelegate() const;
    std::shared_ptr<AWSCognitoDelegate> currentPool() const;

    // Registration happens on the main thread, automatic-login outcomes are delivered from worker
    // threads: every field is guarded.
    mutable std::mutex mutex_;
    std::optional<std::string> oldUsername_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::shared_ptr<WelcomeDelegate> delegate_;
    std::shared_ptr<HDAPIDelegate> apiDelegate_;
    std::shared_ptr<AWSCognitoDelegate> awscognitoDelegate_;
};
