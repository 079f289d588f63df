#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "identity/AWSCognitoDelegate.h"
#include "identity/UserHomeService.h"
#include "platform/userpool/UserPool.h"

class UserHomeServiceImpl : public UserHomeService {
  public:
    // Created on first use, which must come after the launch registered the user pool.
    static std::shared_ptr<UserHomeServiceImpl> sharedInstance();

    // How long getIDToken waits for the pool before it gives up and returns the empty text. The
    // caller is the main thread, so a pool that never answers must not hold the interface forever.
    static constexpr double kTokenWaitSeconds = 30.0;
    // Posted on the default notification centre, on the signing-out thread, once the user is signed
    // out: services that hold something of that user forget it.
    static constexpr const char* kSignedOutNotification = "UserHomeServiceSignedOut";
    // The user defaults key of the survey answers a person gave part-way (KeptSurveyAnswers). They
    // are the signed-in person's alone, so the sign-out forgets them with the rest of the person's
    // defaults, also when no survey service was made in this run.
    static constexpr const char* kSurveyInProgressKey = "surveyinprogress";

    void registerDelegate(std::shared_ptr<UserHomeDelegate> delegate) override;
    void signOut() override;
    // Deletes every cookie of the shared store, synchronises the standard user defaults, and
    // empties the shared URL cache, leaving it with no capacity for the rest of the process.
    void clearCache();
    std::optional<std::string> getIDToken() override;
    std::optional<std::string> getCompany() override;
    std::optional<std::string> getGuid() override;
    std::string getUserName() override;
    std::string getGivenName() override;
    std::optional<std::string> getFetchState() override;
    std::optional<std::int64_t> getTab() override;
    void setTab(std::int64_t tab) override;
    void decodeToken(const std::string& token) override;
    void registerAnalytics() override;
    void registerIntercom() override;
    void handleDeepLinkMessage(std::int64_t tab) override;
    void handleNotificationMessage(const std::string& code) override;
    std::optional<bool> didSignOut() override;

    // Tests only: a shorter bound for the token wait.
    void setTokenWaitForTesting(double seconds) { tokenWaitSeconds_ = seconds; }

  protected:
    UserHomeServiceImpl();

  private:

    // The pool's answer to one token request: the token, or nothing when the request failed, there
    // is no pool, or the wait ran out.
    std::optional<std::string> requestIDToken();
    std::shared_ptr<UserHomeDelegate> currentDelegate() const;
    // Forgets what the person who is leaving kept on this installation apart from the pool's
    // session and the service's claims: the chat's user and conversation, the "chat",
    // "RegisteredForIntercom" and "RegisteredForNotification" marks, and what web pages stored.
    void forgetPersonData();
    // Drops what the service and the user defaults hold of the person who signed out.
    void forgetSignedOutUser();

    const std::shared_ptr<userpool::UserPool> pool_;
    std::atomic<double> tokenWaitSeconds_{kTokenWaitSeconds};

    // Relays may arrive off the main thread (universal links), so every field below is guarded.
    mutable std::mutex mutex_;
    std::weak_ptr<UserHomeDelegate> delegate_;
    std::weak_ptr<AWSCognitoDelegate> cognitoDelegate_;
    std::optional<std::int64_t> tab_;
    std::string idToken_;
    std::string guid_;
    std::string company_;
    std::string firstName_;
    std::string lastName_;
    std::string phone_;
    std::string customFetchState_;
};
