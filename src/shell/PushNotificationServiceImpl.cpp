/*
 * Keeps one shareable referral link for the signed-in person and routes incoming pushes and links.
 * URLs enter at didReceiveLink, which sends a dynamic link to receiveDynamicLink and a
 * custom-scheme URL to receiveDeepLink. A dynamic link with an empty path stores a referral guid;
 * one with a longer path goes on to receiveDeepLink, which looks up its word and tells the
 * delegate. In the other direction, createDynamicLink starts a shortening whose result
 * getDynamicLink returns later. One mutex guards the link, refusal flag, epoch and delegate, and
 * it is released before the delegate is called.
 */
#include "shell/PushNotificationServiceImpl.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/Config.h"
#include "core/Constants.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/appplatform/DynamicLinkComponents.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kCatchAll = "Catch All";

// A row pairs the whole text of a deep link with the tab it opens. Matching is exact and
// case-sensitive, so "chat" is found but "Chat" is not.
struct LinkWord {
    const char* word;
    std::int64_t tab;
};
constexpr LinkWord kLinkWords[] = {
    {"home", Constants::TAB_HOME},
    {"referrals", Constants::TAB_REFERRAL},
    {"chat", Constants::SHOW_CHAT},
    {"budget", Constants::SHOW_BUDGET},
};

std::string lowercase(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Spelled out as ASCII ranges because std::isalnum depends on the C locale and could admit letters
// that a host name may not contain.
bool isAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One label of a host name: 1 to 63 letters, digits and hyphens, starting and ending with a letter
// or digit. The company becomes the first label of the link's host, so anything else would either
// not make a URL or make one pointing elsewhere (a dot, "@", "/").
bool isHostLabel(const std::string& text) {
    // Emptiness is tested first, since front() and back() on an empty string are undefined.
    if (text.empty() || text.size() > 63) return false;
    if (!isAlphanumeric(text.front()) || !isAlphanumeric(text.back())) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isAlphanumeric(c) || c == '-'; });
}

}  // namespace

std::shared_ptr<PushNotificationServiceImpl> PushNotificationServiceImpl::sharedInstance() {
    static auto* instance = [] {
        // The constructor is private, so std::make_shared cannot reach it. The shared_ptr must own
        // the object before observeSignOut runs, because shared_from_this throws without an owner.
        // The outer pointer is never deleted, which keeps the service usable while other statics
        // are destroyed.
        auto* created = new std::shared_ptr<PushNotificationServiceImpl>(new PushNotificationServiceImpl());
        (*created)->observeSignOut();
        return created;
    }();
    return *instance;
}

void PushNotificationServiceImpl::observeSignOut() {
    std::weak_ptr<PushNotificationServiceImpl> weakSelf = shared_from_this();
    foundation::NotificationCenter::defaultCenter()->addObserver(
        weakSelf, UserHomeServiceImpl::kSignedOutNotification, [weakSelf](const foundation::Notification&) {
            auto self = weakSelf.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->invitationUrl_.reset();
            self->invitationRefused_ = false;
            ++self->invitationEpoch_;
        });
}

void PushNotificationServiceImpl::registerDelegate(std::shared_ptr<PushNotificationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    // Held weakly: registering does not keep the delegate alive, and registering null clears the
    // earlier one.
    delegate_ = delegate;
}

void PushNotificationServiceImpl::receiveRemoteNotification(const std::string& code) {
    if (auto delegate = currentDelegate()) delegate->handleRemoteNotification(code);
}

std::optional<foundation::URL> PushNotificationServiceImpl::getDynamicLink() {
    std::lock_guard lock(mutex_);
    return invitationUrl_;
}

bool PushNotificationServiceImpl::isDynamicLinkRefused() {
    std::lock_guard lock(mutex_);
    return invitationRefused_;
}

std::string PushNotificationServiceImpl::expectedHost() {
    std::string subdomain = Config::EnvironmentSubdomain();
    // The environment value carries its own leading dot, as referralLink relies on when it appends
    // it straight to the label. Here it comes first, so ".dev" must become "dev".
    if (!subdomain.empty() && subdomain.front() == '.') subdomain.erase(0, 1);
    return subdomain.empty() ? std::string(kWebDomain) : subdomain + "." + kWebDomain;
}

bool PushNotificationServiceImpl::isTrustedHost(const std::string& host) {
    std::string name = lowercase(host);
    if (!name.empty() && name.back() == '.') name.pop_back();  // the fully qualified spelling
    const std::string expected = lowercase(expectedHost());
    if (name == expected) return true;
    const std::string suffix = "." + expected;
    // The strict size test keeps the unsigned subtraction from wrapping and demands something
    // before the dot. With the 19-character suffix ".quillmoret.example",
    // "evil-quillmoret.example" is compared from its hyphen and fails.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<foundation::URL> PushNotificationServiceImpl::referralLink(const std::string& guid,
                                                                         const std::string& company) {
    if (guid.empty() || !isHostLabel(company)) return std::nullopt;
    const std::string label = company == kConsumerCompany ? kConsumerHostLabel : company;
    return foundation::URL::parse("https://" + label + Config::EnvironmentSubdomain() + "." + kWebDomain +
                                  "/?" + kReferredByQueryItem + "=" + foundation::URL::percentEncode(guid));
}

void PushNotificationServiceImpl::createDynamicLink(const std::string& guid, const std::string& company) {
    const auto link = referralLink(guid, company);
    if (!link) {
        // The stored link may be an earlier user's: sharing it would credit the wrong person, so
        // the invite finds no link instead.
        std::cout << "Referral link not built: the company is not a host-name label or the guid is empty"
                  << std::endl;
        std::lock_guard lock(mutex_);
        invitationUrl_.reset();
        invitationRefused_ = true;
        // Also shuts out a shortening begun by an earlier call, which could otherwise store its
        // link after this reset.
        ++invitationEpoch_;
        return;
    }

    appplatform::DynamicLinkComponents components(*link, Config::DOMAIN());
    components.navigationInfoParameters = appplatform::DynamicLinkNavigationInfoParameters{true};
    components.iOSParameters =
        appplatform::DynamicLinkIOSParameters{kBundleIdentifier, kMinimumAppVersion, kAppStoreIdentifier};
    components.androidParameters =
        appplatform::DynamicLinkAndroidParameters{Config::ANDROIDID(), kAndroidMinimumVersion};

    std::uint64_t epoch;
    {
        // The epoch is read before the request starts, and the lock is released before shorten is
        // called: the completion takes the same non-recursive mutex and would deadlock if it ran
        // at once.
        std::lock_guard lock(mutex_);
        invitationRefused_ = false;
        epoch = invitationEpoch_;
    }
    components.shorten([self = shared_from_this(), epoch](std::optional<foundation::URL> shortURL,
                                                          std::vector<std::string> /*warnings*/,
                                                          std::optional<foundation::Error> error) {
        // A failed shortening leaves the refusal flag false, so isDynamicLinkRefused reports just
        // links that could not be built.
        if (!shortURL || error) return;
        std::lock_guard lock(self->mutex_);
        // If the request began at epoch 0 and a sign-out raised it to 1, the late result is
        // dropped.
        if (epoch == self->invitationEpoch_) self->invitationUrl_ = std::move(shortURL);
    });
}

// The result says whether the URL was one of ours, not whether it led anywhere: an unknown word or
// an untrusted host still gives true.
bool PushNotificationServiceImpl::didReceiveLink(const foundation::URL& url) {
    if (auto link = appplatform::DynamicLinks::shared()->dynamicLinkFromCustomSchemeURL(url)) {
        receiveDynamicLink(link);
        return true;
    }
    // A scheme is the same in any case ("GOQUILLMORET:"): the parsed one is folded to lower case.
    if (url.scheme() != kCustomScheme) return false;
    receiveDeepLink(url.host().empty() ? std::nullopt : std::optional<std::string>(url.host()));
    return true;
}

void PushNotificationServiceImpl::receiveDynamicLink(
    const std::optional<appplatform::DynamicLink>& dynamicLink) {
    if (!dynamicLink || !dynamicLink->url) return;
    const foundation::URL& url = *dynamicLink->url;
    if (url.host().empty() || !isTrustedHost(url.host())) return;

    const std::string& path = url.path();
    if (path.empty() || path == "/") {
        const auto items = url.queryItems();
        const auto item = std::find_if(items.begin(), items.end(),
                                       [](const auto& entry) { return entry.name == kReferredByQueryItem; });
        // A missing or blank value returns early, so it cannot overwrite a referral stored before.
        if (item == items.end() || !item->value || item->value->empty()) return;
        Constants::logEvent(kReferredByEvent, nlohmann::json{{kReferredByEvent, *item->value}});
        foundation::UserDefaults::standard()->set(kReferredByKey, *item->value);
        return;
    }
    // The path has at least one character here, so substr(1) is valid. "/chat" gives "chat", while
    // "/chat/" gives "chat/" and matches no word.
    receiveDeepLink(path.substr(1));
}

void PushNotificationServiceImpl::receiveDeepLink(const std::optional<std::string>& suffix) {
    const auto match = std::find_if(std::begin(kLinkWords), std::end(kLinkWords),
                                    [&](const LinkWord& entry) { return suffix && *suffix == entry.word; });
    if (match == std::end(kLinkWords)) {
        std::cout << kCatchAll << std::endl;
        return;
    }
    if (auto delegate = currentDelegate())
        delegate->handleDeepLink(DeepLink::tabbedController(kHomeScreen, match->tab));
}

std::shared_ptr<PushNotificationDelegate> PushNotificationServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    // Gives the caller a strong pointer that outlasts the lock, or null once the delegate is gone.
    return delegate_.lock();
}
