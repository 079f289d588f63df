/*
 * Drives the shared push notification service from outside with push codes, custom-scheme links,
 * resolved dynamic links and invitation requests, then checks what comes out: calls on a recording
 * delegate, the stored referrer, analytics events and the current invitation link. The fixture
 * puts an in-memory defaults store in place before the service is used and registers a fresh
 * delegate on it. Link shortening answers later: a test either runs the main queue to get the
 * answer, or holds the completions back and calls them itself in the order and with the outcome it
 * wants. Table-driven tests share one delegate and one store between cases, so they clear both as
 * they go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Constants.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/appplatform/Analytics.h"
#include "platform/appplatform/DynamicLinkComponents.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/PushNotificationServiceImpl.h"
#include "support/TestEnvironment.h"

namespace {

using appplatform::DynamicLink;
using foundation::URL;
using nlohmann::json;

// Keeps the calls in arrival order so that a whole history can be compared. A call with a null
// deep link would still add an entry, so an empty `links` means that the delegate was not called
// at all.
class RecordingPushDelegate : public PushNotificationDelegate {
  public:
    void handleDeepLink(const std::optional<DeepLink>& deepLink) override { links.push_back(deepLink); }
    void handleRemoteNotification(const std::string& code) override { codes.push_back(code); }

    std::vector<std::optional<DeepLink>> links;
    std::vector<std::string> codes;
};

// Throws instead of returning an empty optional, so a mistyped address in a test table stops the
// test with the text that failed to parse.
URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument("not a URL: " + text);
    return *parsed;
}

std::string uppercase(std::string text) {
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Percent-encodes byte by byte so that one URL can travel as a query value inside another.
// Letters, digits and - . _ ~ stay; "/" is byte 0x2F, whose halves 2 and F give "%2F".
std::string encoded(const std::string& text) {
    std::string out;
    // Reading the bytes as unsigned keeps `c >> 4` within 0 to 15; a negative char would index
    // outside the digit table.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += {'%', kHex[c >> 4], kHex[c & 0x0F]};
        }
    }
    return out;
}

// The service's web host in this build, e.g. "dev.quillmoret.example".
std::string webHost() {
    return PushNotificationServiceImpl::expectedHost();
}

// Builds the one link shape that the tab tests expect, so the controller name is written in a
// single place.
DeepLink homeTab(std::int64_t tab) {
    return DeepLink::tabbedController("UserHomeViewController", tab);
}

class PushNotificationServiceTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        // A new store for each test, so a referrer captured by one test cannot be read by the
        // next.
        foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
        appplatform::DynamicLinks::shared()->configure({Config::DOMAIN()}, "goquillmoret");
        service->registerDelegate(delegate);
    }
    void TearDown() override {
        // The shortener set by holdShortenings captures `this`, so it has to be gone before the
        // fixture is destroyed.
        appplatform::DynamicLinks::shared()->setShortener(nullptr);
        foundation::UserDefaults::setStandard(nullptr);
        MainQueueTest::TearDown();
    }

    // Shortening requests wait in `pending` until the test answers them.
    void holdShortenings() {
        appplatform::DynamicLinks::shared()->setShortener(
            [this](const URL&, appplatform::DynamicLinks::ShortenCompletion completion) {
                // Requests are stored in the order they were made, so pending[0] answers the first
                // one that got as far as shortening. Nothing is answered until a test calls the
                // stored completion.
                pending.push_back(std::move(completion));
            });
    }
    static URL shortLink(const char* id) { return url("https://" + Config::DOMAIN() + "/" + id); }

    // Looks up the standard store on each call because SetUp and TearDown replace it.
    static std::optional<std::string> referredBy() {
        return foundation::UserDefaults::standard()->string(PushNotificationServiceImpl::kReferredByKey);
    }
    // The shared event list keeps growing, so callers compare the count with one taken beforehand
    // or look at the last entry.
    static std::vector<appplatform::Analytics::Event> referralEvents() {
        std::vector<appplatform::Analytics::Event> out;
        for (const auto& event : appplatform::Analytics::shared()->events()) {
            if (event.name == Config::EnvironmentPrefix() + "referred_by") out.push_back(event);
        }
        return out;
    }

    std::shared_ptr<PushNotificationServiceImpl> service = PushNotificationServiceImpl::sharedInstance();
    // This member is the owning reference. The service does not keep its delegate alive, so a
    // delegate created only for the registerDelegate call would be gone before the first push
    // arrived.
    std::shared_ptr<RecordingPushDelegate> delegate = std::make_shared<RecordingPushDelegate>();
    std::vector<appplatform::DynamicLinks::ShortenCompletion> pending;
};

TEST_F(PushNotificationServiceTest, PushCodesReachTheDelegateUnchanged) {
    // Codes are passed on without being matched against a list: a different case and even an empty
    // string reach the delegate as they are.
    const std::vector<std::string> codes = {"refresh-cards", "show-referral-screen", "show-survey-checkin",
                                            "Refresh-Cards", ""};
    for (const auto& code : codes) service->receiveRemoteNotification(code);
    EXPECT_EQ(delegate->codes, codes);
}

TEST_F(PushNotificationServiceTest, TheDelegateIsNotKeptAlive) {
    std::weak_ptr<RecordingPushDelegate> watch = delegate;
    // Drops the only strong reference held here, so `watch` can expire only if the service has
    // none of its own.
    delegate.reset();
    EXPECT_TRUE(watch.expired());

    service->receiveRemoteNotification("refresh-cards");
    service->receiveDeepLink("home");
    // The answer tells whether the link was the app's to handle, which depends on the link and not
    // on anyone being there to hear of it.
    EXPECT_TRUE(service->didReceiveLink(url("goquillmoret://chat")));
}

TEST_F(PushNotificationServiceTest, LinkWordsMapToHomeTabs) {
    struct Case {
        std::optional<std::string> word;
        std::optional<std::int64_t> tab;
    };
    // The whole word has to match, in the same case: "budget/2024" is not cut down to "budget". An
    // absent word and an unknown one both lead to no delegate call, rather than to a call with a
    // null link.
    const Case cases[] = {
        {"home", Constants::TAB_HOME},  {"referrals", Constants::TAB_REFERRAL},
        {"chat", Constants::SHOW_CHAT}, {"budget", Constants::SHOW_BUDGET},
        {"Home", std::nullopt},         {"homes", std::nullopt},
        {"budget/2024", std::nullopt},  {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.value_or("(none)"));
        // The delegate collects across cases, so an earlier tab would otherwise show up in this
        // comparison.
        delegate->links.clear();
        service->receiveDeepLink(c.word);
        if (c.tab) {
            EXPECT_EQ(delegate->links, std::vector<std::optional<DeepLink>>{homeTab(*c.tab)});
        } else {
            EXPECT_TRUE(delegate->links.empty());
        }
    }
}

// A scheme is the same in any case; the word after it is matched as written.
TEST_F(PushNotificationServiceTest, CustomSchemeLinksAreTakenByTheirSchemeInAnyCase) {
    struct Case {
        const char* link;
        // Kept apart from `tab` because a link can be claimed by its scheme and still lead
        // nowhere.
        bool taken;
        std::optional<std::int64_t> tab;
    };
    // In "goquillmoret:home" there is no "//", so "home" is not in the host position and opens
    // nothing, though the scheme still claims the link. A query does not disturb the word:
    // "budget?from=mail" opens the budget tab. An https address is left to others whatever its
    // path.
    const Case cases[] = {
        {"goquillmoret://referrals", true, Constants::TAB_REFERRAL},
        {"goquillmoret://budget?from=mail", true, Constants::SHOW_BUDGET},
        {"goquillmoret://Home", true, std::nullopt},
        {"goquillmoret:home", true, std::nullopt},
        {"goquillmoret://", true, std::nullopt},
        {"GOQUILLMORET://home", true, Constants::TAB_HOME},
        {"Goquillmoret://chat", true, Constants::SHOW_CHAT},
        {"GOQUILLMORET://BUDGET", true, std::nullopt},
        {"quillmoret://home", false, std::nullopt},
        {"https://acme.dev.quillmoret.example/chat", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        delegate->links.clear();
        EXPECT_EQ(service->didReceiveLink(url(c.link)), c.taken);
        if (c.tab) {
            EXPECT_EQ(delegate->links, std::vector<std::optional<DeepLink>>{homeTab(*c.tab)});
        } else {
            EXPECT_TRUE(delegate->links.empty());
        }
    }
}

TEST_F(PushNotificationServiceTest, OnlyLinksOnTheServiceHostAreFollowed) {
    struct Case {
        std::string host;
        bool trusted;
    };
    // A host passes if it equals the web host or ends with a dot followed by it, in any case. The
    // dot matters: "acme" joined straight to the web host has the right ending but is a different
    // domain, and so is a name that has the web host at its front or in its middle.
    const Case cases[] = {
        {webHost(), true},
        {"acme." + webHost(), true},
        {"a.b." + webHost(), true},
        {uppercase("acme." + webHost()), true},
        {"evil-" + webHost(), false},
        {"evil-quillmoret.example", false},
        {"acme" + webHost(), false},
        {webHost() + ".attacker.example", false},
        {"acme." + webHost() + "-attacker.example", false},
        {"quillmoret.example.attacker.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        delegate->links.clear();
        // Otherwise guid-7 from an accepted host would still be stored when the first refused host
        // is checked.
        foundation::UserDefaults::standard()->removeObject("referredby");

        // Each host is tried with both effects a link can have. An accepted one gives exactly one
        // tab call, from the first link, and a stored referrer, from the second.
        service->receiveDynamicLink(DynamicLink{url("https://" + c.host + "/budget"), std::nullopt});
        service->receiveDynamicLink(
            DynamicLink{url("https://" + c.host + "/?referredBy=guid-7"), std::nullopt});

        if (c.trusted) {
            EXPECT_EQ(delegate->links, std::vector<std::optional<DeepLink>>{homeTab(Constants::SHOW_BUDGET)});
            EXPECT_EQ(referredBy(), "guid-7");
        } else {
            EXPECT_TRUE(delegate->links.empty());
            EXPECT_EQ(referredBy(), std::nullopt);
        }
    }
}

TEST_F(PushNotificationServiceTest, ReferralCaptureTakesTheFirstValuedReferrerOfAnEmptyPath) {
    struct Case {
        const char* rest;  // after the host
        std::optional<std::string> stored;
        std::optional<std::int64_t> tab;
    };
    // The path decides. When it is empty or "/", the referredBy item is read, with its name
    // matched by case, and stored decoded: "a%20b%2Fc%26d" becomes "a b/c&d". With any other path
    // the referrer is ignored and the path is looked up as a tab word, so "/chat?referredBy=abc"
    // opens chat and stores nothing. A missing or empty value counts as no referrer.
    const Case cases[] = {
        {"?referredBy=abc", "abc", std::nullopt},
        {"/?referredBy=abc", "abc", std::nullopt},
        {"/?referredBy=a%20b%2Fc%26d", "a b/c&d", std::nullopt},
        {"/?utm=mail&referredBy=first&referredBy=second", "first", std::nullopt},
        {"/?referredby=abc", std::nullopt, std::nullopt},
        {"/?referredBy", std::nullopt, std::nullopt},
        {"/?referredBy=", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/x?referredBy=abc", std::nullopt, std::nullopt},
        {"/chat?referredBy=abc", std::nullopt, Constants::SHOW_CHAT},
        {"/chat/x", std::nullopt, std::nullopt},
        {"/chat", std::nullopt, Constants::SHOW_CHAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        delegate->links.clear();
        foundation::UserDefaults::standard()->removeObject("referredby");
        // Events from earlier cases are still in the list, so only the increase says something
        // about this link.
        const auto eventsBefore = referralEvents().size();

        service->receiveDynamicLink(DynamicLink{url("https://acme." + webHost() + c.rest), std::nullopt});

        EXPECT_EQ(referredBy(), c.stored);
        const auto events = referralEvents();
        if (c.stored) {
            // Stops here on a wrong count, because back() on an empty vector is undefined.
            ASSERT_EQ(events.size(), eventsBefore + 1);
            // The extra parentheses are needed: the preprocessor would take the comma inside the
            // braces as the start of another macro argument.
            EXPECT_EQ(events.back().parameters, (json{{"referred_by", *c.stored}}));
        } else {
            EXPECT_EQ(events.size(), eventsBefore);
        }
        if (c.tab) {
            EXPECT_EQ(delegate->links, std::vector<std::optional<DeepLink>>{homeTab(*c.tab)});
        } else {
            EXPECT_TRUE(delegate->links.empty());
        }
    }
}

TEST_F(PushNotificationServiceTest, AResolvedLinkWithoutAURLDoesNothing) {
    service->receiveDynamicLink(std::nullopt);
    // A link object can exist without a URL, which is a different case from no link at all and
    // must have the same lack of effect.
    service->receiveDynamicLink(DynamicLink{std::nullopt, "1.0"});
    EXPECT_TRUE(delegate->links.empty());
    EXPECT_EQ(referredBy(), std::nullopt);
}

TEST_F(PushNotificationServiceTest, ADynamicLinkInTheCustomSchemeIsResolvedFirst) {
    const std::string deepLink = "https://acme." + webHost() + "/?referredBy=guid-9";
    // The inner link is encoded so that its own "?" and "=" stay inside the outer `link` item. The
    // queue is not run before the checks, so the link must be resolved and acted on within this
    // call.
    EXPECT_TRUE(service->didReceiveLink(url("goquillmoret://google/link/?link=" + encoded(deepLink))));
    EXPECT_EQ(referredBy(), "guid-9");
    EXPECT_TRUE(delegate->links.empty());

    const std::string budget = "https://acme." + webHost() + "/budget";
    EXPECT_TRUE(service->didReceiveLink(url("goquillmoret://google/link/?link=" + encoded(budget))));
    EXPECT_EQ(delegate->links, std::vector<std::optional<DeepLink>>{homeTab(Constants::SHOW_BUDGET)});
}

TEST_F(PushNotificationServiceTest, ReferralLinkForm) {
    // The company is joined straight to this tail, so a dot between the two has to come from
    // Config::EnvironmentSubdomain().
    const std::string tail = Config::EnvironmentSubdomain() + ".quillmoret.example/?referredBy=";
    struct Case {
        const char* guid;
        std::string company;
        std::optional<std::string> expected;
    };
    // The company must be a single host label: 1 to 63 ASCII letters, digits or hyphens, with no
    // hyphen at either end. Exactly "consumer" is replaced by another label, while "Consumer" is
    // kept as written. The guid may hold any characters but not be empty, and is encoded by byte,
    // so "é" becomes its two UTF-8 bytes, %C3%A9.
    const Case cases[] = {
        {"guid-1", "acme", "https://acme" + tail + "guid-1"},
        {"guid-1", "consumer", "https://tolvane" + tail + "guid-1"},
        {"guid-1", "Consumer", "https://Consumer" + tail + "guid-1"},
        {"guid-1", "a-1", "https://a-1" + tail + "guid-1"},
        {"g 1&x=y/é#", "acme", "https://acme" + tail + "g%201%26x%3Dy%2F%C3%A9%23"},
        {"guid-1", std::string(63, 'a'), "https://" + std::string(63, 'a') + tail + "guid-1"},
        {"guid-1", std::string(64, 'a'), std::nullopt},
        {"guid-1", "", std::nullopt},
        {"guid-1", "ac.me", std::nullopt},
        {"guid-1", "attacker.example/x?", std::nullopt},
        {"guid-1", "user@attacker", std::nullopt},
        {"guid-1", "ac me", std::nullopt},
        {"guid-1", "-acme", std::nullopt},
        {"guid-1", "acme-", std::nullopt},
        {"guid-1", "acmé", std::nullopt},
        {"", "acme", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.guid) + " @ " + c.company);
        const auto link = PushNotificationServiceImpl::referralLink(c.guid, c.company);
        if (c.expected) {
            ASSERT_TRUE(link.has_value());
            EXPECT_EQ(link->absoluteString(), *c.expected);
        } else {
            // The streamed text is evaluated only when the expectation fails, which is just when
            // there is a link to read.
            EXPECT_FALSE(link.has_value()) << link->absoluteString();
        }
    }
}

TEST_F(PushNotificationServiceTest, TheInvitationLinkCarriesTheReferralLinkAndTheAppParameters) {
    EXPECT_EQ(service->getDynamicLink(), std::nullopt);

    service->createDynamicLink("guid-1", "acme");
    EXPECT_EQ(service->getDynamicLink(), std::nullopt) << "the short link arrives later";
    queue().runUntilIdle();

    const auto link = service->getDynamicLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->host(), Config::DOMAIN());
    // Collecting the items in an object makes the comparison independent of their order in the
    // query; an item without a value is read as an empty string.
    json items = json::object();
    for (const auto& item : link->queryItems()) items[item.name] = item.value.value_or("");
    EXPECT_EQ(items,
              (json{{"link", PushNotificationServiceImpl::referralLink("guid-1", "acme")->absoluteString()},
                    {"force_redirect", "1"},
                    {"ios_bundle_id", "com.quillmoret.iosapp"},
                    {"ios_min_version", "1.1.6"},
                    {"ios_app_store_id", PushNotificationServiceImpl::kAppStoreIdentifier},
                    {"android_package", Config::ANDROIDID()},
                    {"android_min_version", "25"}}));
}

TEST_F(PushNotificationServiceTest, TheAppsOwnInvitationIsCapturedWhenItComesBack) {
    // The guid holds a space and a slash, so it is encoded once in the referral link and again
    // when that link becomes an item of the invitation. It must come back through both layers
    // unchanged.
    service->createDynamicLink("guid 1/x", "acme");
    queue().runUntilIdle();
    const auto invitation = service->getDynamicLink();
    ASSERT_TRUE(invitation.has_value());

    bool taken = appplatform::DynamicLinks::shared()->handleUniversalLink(
        *invitation, [this](std::optional<DynamicLink> link, std::optional<foundation::Error> error) {
            if (link && !error) service->receiveDynamicLink(link);
        });
    ASSERT_TRUE(taken);
    queue().runUntilIdle();

    EXPECT_EQ(referredBy(), "guid 1/x");
    // The referral link has "/" as its path, so it stores a referrer and opens no tab.
    EXPECT_TRUE(delegate->links.empty());
}

TEST_F(PushNotificationServiceTest, ShortLinksArriveInAnyOrderAndAWithdrawnLinkStaysWithdrawn) {
    holdShortenings();

    service->createDynamicLink("guid-1", "acme");
    service->createDynamicLink("guid-2", "acme");
    ASSERT_EQ(pending.size(), 2u);
    // Answers the second request before the first. Each successful answer replaces the current
    // link, so the order of arrival counts and not the order of asking.
    pending[1](shortLink("second"), {}, std::nullopt);
    queue().runUntilIdle();
    EXPECT_EQ(service->getDynamicLink(), shortLink("second"));
    pending[0](shortLink("first"), {}, std::nullopt);
    queue().runUntilIdle();
    EXPECT_EQ(service->getDynamicLink(), shortLink("first")) << "the last answer to arrive wins";

    service->createDynamicLink("guid-3", "acme");
    pending[2](std::nullopt, {}, foundation::makeError("DynamicLinksErrorDomain", 5, "quota"));
    service->createDynamicLink("guid-4", "acme");
    // An answer that carries both a link and an error counts as failed, so the link in it is not
    // taken.
    pending[3](shortLink("with-error"), {"a warning"},
               foundation::makeError("DynamicLinksErrorDomain", 5, "x"));
    queue().runUntilIdle();
    EXPECT_EQ(service->getDynamicLink(), shortLink("first")) << "a failed shortening changes nothing";

    service->createDynamicLink("guid-5", "acme");
    // The spaces make this company invalid, so no referral link can be built. The call then clears
    // the current link at once and also cancels the guid-5 request that is still open.
    service->createDynamicLink("guid-6", "not a label");
    EXPECT_EQ(pending.size(), 5u) << "nothing is asked for a link that cannot be built";
    EXPECT_EQ(service->getDynamicLink(), std::nullopt);
    pending[4](shortLink("late"), {}, std::nullopt);
    queue().runUntilIdle();
    EXPECT_EQ(service->getDynamicLink(), std::nullopt)
        << "an answer for the earlier link does not bring it back";

}

// However the person was signed out, their invitation goes with them: the next person, whose own
// link may fail to be made, must not share it.
TEST_F(PushNotificationServiceTest, ASignOutWithdrawsTheInvitationOfThePersonWhoLeft) {
    holdShortenings();
    auto quota = foundation::makeError("DynamicLinksErrorDomain", 5, "quota");

    service->createDynamicLink("guid-1", "acme");
    pending[0](shortLink("first"), {}, std::nullopt);
    queue().runUntilIdle();
    ASSERT_EQ(service->getDynamicLink(), shortLink("first"));
    service->createDynamicLink("guid-1", "acme");  // still being shortened at the sign-out

    // The link is checked straight after the post, without running the queue, so the withdrawal
    // has to happen while the notification is being delivered.
    foundation::NotificationCenter::defaultCenter()->post(UserHomeServiceImpl::kSignedOutNotification);
    EXPECT_EQ(service->getDynamicLink(), std::nullopt);
    // This is a successful answer, but it belongs to the request made before the sign-out, so it
    // must be dropped.
    pending[1](shortLink("late"), {}, std::nullopt);
    service->createDynamicLink("guid-2", "acme");
    // The next person's own request fails. The result has to be no link, not one left over from
    // guid-1.
    pending[2](std::nullopt, {}, quota);
    queue().runUntilIdle();
    EXPECT_EQ(service->getDynamicLink(), std::nullopt);

}

}  // namespace
