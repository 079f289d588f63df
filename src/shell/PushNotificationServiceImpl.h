#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/PushNotificationService.h"

// The process-wide push-notification and link service.
//
// Links are trusted by host: a referral or deep link counts only when its host is the
// environment's web host ("dev.quillmoret.example" in dev, "quillmoret.example" in production) or
// a name under it, compared label-wise without regard to case; a look-alike such as
// "evil-quillmoret.example" or "quillmoret.example.other.example" is ignored. A path of "/" counts
// as empty, so the invitation links this service builds are captured as referrals.
class PushNotificationServiceImpl : public PushNotificationService,
                                    public std::enable_shared_from_this<PushNotificationServiceImpl> {
  public:
    static std::shared_ptr<PushNotificationServiceImpl> sharedInstance();

    static constexpr const char* kCustomScheme = "goquillmoret";
    // The domain under which the service's web hosts lie in every environment.
    static constexpr const char* kWebDomain = "quillmoret.example";
    static constexpr const char* kHomeScreen = "UserHomeViewController";
    static constexpr const char* kReferredByQueryItem = "referredBy";
    static constexpr const char* kReferredByKey = "referredby";
    static constexpr const char* kReferredByEvent = "referred_by";
    // The consumer company's links are issued under a host label of their own.
    static constexpr const char* kConsumerCompany = "consumer";
    static constexpr const char* kConsumerHostLabel = "tolvane";
    static constexpr const char* kBundleIdentifier = "com.quillmoret.iosapp";
    static constexpr const char* kMinimumAppVersion = "1.1.6";
    static constexpr const char* kAppStoreIdentifier = "1234567890";
    static constexpr int kAndroidMinimumVersion = 25;

    void registerDelegate(std::shared_ptr<PushNotificationDelegate> delegate) override;
    void receiveRemoteNotification(const std::string& code) override;
    std::optional<foundation::URL> getDynamicLink() override;
    bool isDynamicLinkRefused() override;
    void createDynamicLink(const std::string& guid, const std::string& company) override;
    bool didReceiveLink(const foundation::URL& url) override;
    void receiveDynamicLink(const std::optional<appplatform::DynamicLink>& dynamicLink) override;
    void receiveDeepLink(const std::optional<std::string>& suffix) override;

    // The long referral link for a guid and company: "https://<label><subdomain>.<web domain>/
    // ?referredBy=<guid, percent-encoded>". Nothing when the company is not a host-name label
    // (letters, digits and inner hyphens, at most 63) or the guid is empty.
    static std::optional<foundation::URL> referralLink(const std::string& guid, const std::string& company);
    // The host links must be on in this build: the environment's label (if any) and the web domain.
    static std::string expectedHost();
    // Whether `host` is the expected host or a name under it.
    static bool isTrustedHost(const std::string& host);

  private:
    PushNotificationServiceImpl() = default;
    // The invitation link carries the person's guid: however they were signed out, it is
    // withdrawn, so that the next person cannot share it when their own cannot be made.
    void observeSignOut();

    std::shared_ptr<PushNotificationDelegate> currentDelegate() const;

    mutable std::mutex mutex_;
    std::optional<foundation::URL> invitationUrl_;
    bool invitationRefused_ = false;
    std::weak_ptr<PushNotificationDelegate> delegate_;
    // Bumped when a link is withdrawn, so that a shortening still under way for the earlier
    // user cannot bring it back.
    std::uint64_t invitationEpoch_ = 0;
};
