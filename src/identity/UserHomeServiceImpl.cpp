#include "identity/UserHomeServiceImpl.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/Config.h"
#include "core/Constants.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "platform/appplatform/Analytics.h"
#include "platform/chat/Messenger.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URLCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/SessionToken.h"
#include "platform/webkit/WKWebsiteDataStore.h"

namespace {

constexpr const char* kIDTokenLinePrefix = "ID Token2: ";
constexpr const char* kDecodeTokenErrorEvent = "decode_token_error";
constexpr const char* kSignOutKey = "signout";
// One person's keys that nothing else clears at sign-out: the signed-in user's name, and the page's
// request to hide the navigation bar.
constexpr const char* kUsernameKey = "username";
constexpr const char* kHideNavKey = "hidenav";
// The person's marks that the chat and the registrations leave in the user defaults.
constexpr const char* kChatKey = "chat";
constexpr const char* kRegisteredForIntercomKey = "RegisteredForIntercom";
constexpr const char* kRegisteredForNotificationKey = "RegisteredForNotification";

constexpr const char* kGuidClaim = "custom:guid";
constexpr const char* kCompanyClaim = "custom:company";
constexpr const char* kGivenNameClaim = "given_name";
constexpr const char* kFamilyNameClaim = "family_name";
constexpr const char* kPhoneNumberClaim = "phone_number";
constexpr const char* kFetchStateClaim = "custom:fetchState";
constexpr const char* kChatGuidAttribute = "guid";

// The token is a bearer credential: the console only learns whether one arrived and its size.
std::string redacted(const std::string& token) {
    if (token.empty()) return "(none)";
    return "[redacted, " + std::to_string(token.size()) + " characters]";
}

// Replaces `field` only when the claim is present and holds a JSON string.
void takeStringClaim(const nlohmann::json& claims, const char* name, std::string& field) {
    auto it = claims.find(name);
    if (it != claims.end() && it->is_string()) field = it->get<std::string>();
}

// Each white-space-separated word with its first character in title case and the rest in lower
// case; the white space itself is kept as it was.
std::string capitalized(const std::string& text) {
    const auto source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString result;
    int32_t wordStart = -1;
    auto flushWord = [&](int32_t end) {
        if (wordStart < 0) return;
        icu::UnicodeString word(source, wordStart, end - wordStart);
        word.toTitle(nullptr, icu::Locale::getRoot(),
                     U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        result.append(word);
        wordStart = -1;
    };
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        const int32_t next = source.moveIndex32(i, 1);
        if (u_isUWhiteSpace(c)) {
            flushWord(i);
            result.append(source, i, next - i);
        } else if (wordStart < 0) {
            wordStart = i;
        }
        i = next;
    }
    flushWord(source.length());
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace

std::shared_ptr<UserHomeServiceImpl> UserHomeServiceImpl::sharedInstance() {
    static auto* instance = new std::shared_ptr<UserHomeServiceImpl>(new UserHomeServiceImpl());
    return *instance;
}

UserHomeServiceImpl::UserHomeServiceImpl()
    : pool_(userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey())),
      cognitoDelegate_(AWSCognitoHandler::sharedInstance()) {
    // The chat service answers for the person the identity token names. The chat client asks on
    // the main queue before each request, so the token is handed over without waiting for the pool.
    chat::Messenger::shared()->setTokenProvider([pool = pool_](chat::TokenCallback done) {
        if (!pool) return done(std::nullopt);
        if (auto token = pool->validStoredToken()) return done(std::move(token));
        pool->token().continueWith(
            [done = std::move(done)](const userpool::Task<std::string>& task) { done(task.result()); });
    });
}

void UserHomeServiceImpl::registerDelegate(std::shared_ptr<UserHomeDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<UserHomeDelegate> UserHomeServiceImpl::currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserHomeServiceImpl::signOut() {
    std::shared_ptr<AWSCognitoDelegate> cognito;
    {
        std::lock_guard lock(mutex_);
        cognito = cognitoDelegate_.lock();
    }
    // The chat logs out first, while the marks it goes by are still there.
    forgetPersonData();
    if (cognito) cognito->signOut();
    clearCache();
    forgetSignedOutUser();
    foundation::NotificationCenter::defaultCenter()->post(kSignedOutNotification);
}

void UserHomeServiceImpl::forgetSignedOutUser() {
    {
        // A claim the next person's token lacks must not be filled in from the person who left.
        std::lock_guard lock(mutex_);
        tab_.reset();
        idToken_.clear();
        guid_.clear();
        company_.clear();
        firstName_.clear();
        lastName_.clear();
        phone_.clear();
        customFetchState_.clear();
    }
    auto defaults = foundation::UserDefaults::standard();
    for (const char* key : {kUsernameKey, kHideNavKey, kSurveyInProgressKey}) defaults->removeObject(key);
}

void UserHomeServiceImpl::forgetPersonData() {
    chat::Messenger::shared()->logout();
    auto defaults = foundation::UserDefaults::standard();
    for (const char* key : {kChatKey, kRegisteredForIntercomKey, kRegisteredForNotificationKey})
        defaults->removeObject(key);
    webkit::WKWebsiteDataStore::defaultDataStore()->removeData(webkit::WKWebsiteDataStore::allWebsiteDataTypes());
}

void UserHomeServiceImpl::clearCache() {
    auto cookies = foundation::HTTPCookieStorage::shared();
    for (const auto& cookie : cookies->cookies()) cookies->deleteCookie(cookie);
    foundation::UserDefaults::standard()->synchronize();
    auto cache = foundation::URLCache::shared();
    cache->removeAllCachedResponses();
    cache->setDiskCapacity(0);
    cache->setMemoryCapacity(0);
}

std::optional<std::string> UserHomeServiceImpl::requestIDToken() {
    struct Latch {
        std::mutex mutex;
        std::condition_variable done;
        bool completed = false;
        std::optional<std::string> token;
    };
    if (!pool_) {
        std::cout << kIDTokenLinePrefix << redacted("") << std::endl;
        return std::nullopt;
    }
    // A valid token in the session is read right here: the main thread asks for it on every
    // backend request, and a round trip through a worker thread costs two thread wake-ups.
    if (auto token = pool_->validStoredToken()) {
        std::cout << kIDTokenLinePrefix << redacted(*token) << std::endl;
        return token;
    }
    auto latch = std::make_shared<Latch>();
    const auto signInsAsked = pool_->signInsAsked();
    // The continuation runs on a worker thread of the pool's client, never on this one. One that
    // arrives after the wait gave up only fills its own latch.
    pool_->token().continueWith([latch](const userpool::Task<std::string>& task) {
        auto token = task.result();
        std::cout << kIDTokenLinePrefix << redacted(token.value_or("")) << std::endl;
        {
            std::lock_guard lock(latch->mutex);
            latch->token = std::move(token);
            latch->completed = true;
        }
        latch->done.notify_all();
    });
    // The pool asking for a sign-in (the session lost, the refresh refused) ends the wait at once:
    // the token would come only after the sign-in screen, which needs this thread.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(tokenWaitSeconds_.load());
    std::unique_lock lock(latch->mutex);
    while (!latch->done.wait_for(lock, kSlice, [&] { return latch->completed; })) {
        if (pool_->signInsAsked() != signInsAsked) {
            std::cout << "ID token: the user pool asks for a sign-in" << std::endl;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cout << "ID token: the user pool did not answer in time" << std::endl;
            return std::nullopt;
        }
    }
    return latch->token;
}

std::optional<std::string> UserHomeServiceImpl::getIDToken() {
    auto token = requestIDToken().value_or("");
    std::lock_guard lock(mutex_);
    idToken_ = token;
    return token;
}

std::optional<std::string> UserHomeServiceImpl::getCompany() {
    std::lock_guard lock(mutex_);
    return company_;
}

std::optional<std::string> UserHomeServiceImpl::getGuid() {
    std::lock_guard lock(mutex_);
    return guid_;
}

std::string UserHomeServiceImpl::getUserName() {
    std::shared_ptr<AWSCognitoDelegate> cognito;
    {
        std::lock_guard lock(mutex_);
        cognito = cognitoDelegate_.lock();
    }
    if (!cognito) return {};
    return cognito->getUserName().value_or("");
}

std::string UserHomeServiceImpl::getGivenName() {
    std::lock_guard lock(mutex_);
    return capitalized(firstName_) + " " + capitalized(lastName_);
}

std::optional<std::string> UserHomeServiceImpl::getFetchState() {
    auto token = requestIDToken();
    {
        std::lock_guard lock(mutex_);
        idToken_ = token.value_or("");
    }
    // No token at all (no session, no network, no answer in time) is not a damaged token: signing
    // out here would revoke a session that may be perfectly good once the network is back.
    if (!token || token->empty()) return std::string();
    try {
        decodeToken(*token);
    } catch (QuillmoretError) {
        Constants::logEvent(kDecodeTokenErrorEvent);
        // The person is gone as surely as by the home screen's sign-out; only the explicit
        // "signout" mark stays unset.
        signOut();
        return std::string();
    }
    std::lock_guard lock(mutex_);
    return customFetchState_;
}

std::optional<std::int64_t> UserHomeServiceImpl::getTab() {
    std::lock_guard lock(mutex_);
    return tab_.value_or(Constants::TAB_HOME);
}

void UserHomeServiceImpl::setTab(std::int64_t tab) {
    std::lock_guard lock(mutex_);
    tab_ = tab;
}

void UserHomeServiceImpl::decodeToken(const std::string& token) {
    std::string failure;
    // Read without any verification: signature, issuer, audience and expiry are the backend's to check.
    auto claims = userpool::SessionToken::claims(token, &failure);
    if (!claims) {
        std::cout << "Cannot decode the ID token: " << failure << std::endl;
        throw QuillmoretError::DecodeTokenError;
    }
    std::lock_guard lock(mutex_);
    takeStringClaim(*claims, kGuidClaim, guid_);
    takeStringClaim(*claims, kCompanyClaim, company_);
    takeStringClaim(*claims, kGivenNameClaim, firstName_);
    takeStringClaim(*claims, kFamilyNameClaim, lastName_);
    takeStringClaim(*claims, kPhoneNumberClaim, phone_);
    takeStringClaim(*claims, kFetchStateClaim, customFetchState_);
}

void UserHomeServiceImpl::registerAnalytics() {
    std::string guid;
    {
        std::lock_guard lock(mutex_);
        guid = guid_;
    }
    if (!guid.empty()) appplatform::Analytics::shared()->setUserID(guid);
}

void UserHomeServiceImpl::registerIntercom() {
    chat::UserAttributes attributes;
    std::string guid;
    {
        std::lock_guard lock(mutex_);
        if (guid_.empty() || firstName_.empty() || lastName_.empty() || phone_.empty()) return;
        guid = guid_;
        attributes.name = firstName_ + " " + lastName_;
        attributes.phone = phone_;
    }
    attributes.customAttributes[kChatGuidAttribute] = guid;
    // The chat user is the pool user, as the wrapper itself reports it.
    auto userId = AWSCognitoHandler::sharedInstance()->getUserName();
    if (!userId || userId->empty()) {
        // Registering a nameless user would merge every such person into one chat identity.
        std::cout << "Chat registration skipped: no signed-in user name" << std::endl;
        return;
    }
    auto messenger = chat::Messenger::shared();
    messenger->registerUser(*userId);
    messenger->updateUser(attributes);
}

void UserHomeServiceImpl::handleDeepLinkMessage(std::int64_t tab) {
    if (auto delegate = currentDelegate()) delegate->handleTab(tab);
}

void UserHomeServiceImpl::handleNotificationMessage(const std::string& code) {
    if (auto delegate = currentDelegate()) delegate->handleNotification(code);
}

std::optional<bool> UserHomeServiceImpl::didSignOut() {
    return foundation::UserDefaults::standard()->string(kSignOutKey) == std::optional<std::string>("1");
}
