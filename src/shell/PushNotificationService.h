#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appplatform/DynamicLink.h"
#include "platform/foundation/URL.h"
#include "shell/PushNotificationDelegate.h"

// Turns push codes and incoming links into routing requests for its delegate, captures referral
// links, and builds the signed-in user's own referral (invitation) link.
class PushNotificationService {
  public:
    virtual ~PushNotificationService() = default;

    // Held weakly; replaces any earlier delegate.
    virtual void registerDelegate(std::shared_ptr<PushNotificationDelegate> delegate) = 0;
    // Hands the code, unchanged, to the delegate.
    virtual void receiveRemoteNotification(const std::string& code) = 0;
    // The invitation link of the last successful createDynamicLink; nothing while there is none.
    virtual std::optional<foundation::URL> getDynamicLink() = 0;
    // Whether the last createDynamicLink could build no link (see there), as opposed to a link that
    // is still being shortened.
    virtual bool isDynamicLinkRefused() = 0;
    // Builds the user's referral link and asks for its short form; returns at once. The short link
    // becomes getDynamicLink() when it arrives, on the main queue. A company that cannot be a host
    // name label, or an empty guid, builds no link and withdraws the stored one.
    virtual void createDynamicLink(const std::string& guid, const std::string& company) = 0;
    // True when the URL was taken as a dynamic link or as a link of the app's own scheme.
    virtual bool didReceiveLink(const foundation::URL& url) = 0;
    // A link the dynamic-link client resolved: a referral capture or a deep link.
    virtual void receiveDynamicLink(const std::optional<appplatform::DynamicLink>& dynamicLink) = 0;
    // Routes a link word ("home", "referrals", "chat", "budget") to the home screen's tab.
    virtual void receiveDeepLink(const std::optional<std::string>& suffix) = 0;
};
