/*
 * Checks how links that open the app are recognised and unwrapped, and how shareable links are
 * built and shortened. Incoming URLs are either claimed at once, with the result delivered later
 * on the main queue, or left alone; outgoing ones are assembled from components and can be fed
 * back through the same resolver. The app configuration is process-wide and accepted once, so the
 * tests rely on starting unconfigured and set it up before anything is expected to resolve.
 * Asynchronous answers arrive only when the test runs the main queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/appplatform/App.h"
#include "platform/appplatform/DynamicLinkComponents.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "support/TestEnvironment.h"

namespace {

using namespace appplatform;

// A text that does not parse is recorded as a failure, and an empty URL is returned so that the
// test carries on without reading an empty optional.
foundation::URL url(const std::string& text) {
    auto parsed = foundation::URL::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(foundation::URL{});
}

class DynamicLinksTest : public testsupport::MainQueueTest {
  protected:
    // The assertions return from this helper only, so the calling test continues after a failure
    // here. The last one also fails if the app is already configured.
    void configureFromBundle() {
        const auto path = foundation::Bundle::main()->path("AppPlatform-Info", "plist");
        ASSERT_TRUE(path.has_value());
        const auto options = Options::fromFile(*path);
        ASSERT_TRUE(options.has_value());
        ASSERT_TRUE(App::configure(*options));
    }

    // The completed flag tells a completion that ran with neither link nor error from one that
    // never ran.
    struct Resolution {
        bool completed = false;
        std::optional<DynamicLink> link;
        std::optional<foundation::Error> error;
    };
    // The client's immediate answer, and what later reached the completion on the main queue.
    std::pair<bool, Resolution> resolve(const std::string& text) {
        // Shared ownership keeps the result alive for the completion even if it were to run after
        // this function has returned.
        auto result = std::make_shared<Resolution>();
        const bool taken = DynamicLinks::shared()->handleUniversalLink(
            url(text), [result](std::optional<DynamicLink> link, std::optional<foundation::Error> error) {
                EXPECT_TRUE(dispatch::isMainThread());
                *result = {true, std::move(link), std::move(error)};
            });
        EXPECT_FALSE(result->completed) << "the completion must come after the call returns";
        // Delivers the completion, if there is one. The check above has to come before this, as it
        // proves that nothing was called from inside handleUniversalLink.
        queue().runUntilIdle();
        return {taken, *result};
    }

    // Only the domain varies. The other values are fixed because the long link test compares them,
    // character by character, with the URL built from them.
    DynamicLinkComponents referralComponents(const std::string& domain) {
        DynamicLinkComponents components(url("https://acme.dev.quillmoret.example/?referredBy=g-1"), domain);
        components.navigationInfoParameters = DynamicLinkNavigationInfoParameters{true};
        components.iOSParameters = DynamicLinkIOSParameters{"com.quillmoret.iosapp", "1.1.6", "1234567890"};
        components.androidParameters = DynamicLinkAndroidParameters{"com.example.android", 25};
        return components;
    }
};

TEST_F(DynamicLinksTest, NothingIsTakenBeforeTheAppIsConfigured) {
    // The host is one that is accepted once the app is configured, so the refusal comes from the
    // missing configuration and not from the URL.
    EXPECT_FALSE(resolve("https://dev.links.quillmoret.example/?link=https%3A%2F%2Fa.example").first);
    EXPECT_FALSE(DynamicLinks::shared()->dynamicLinkFromCustomSchemeURL(
        url("goquillmoret://link?link=https%3A%2F%2Fa.example")));

    configureFromBundle();
    EXPECT_TRUE(App::isConfigured());
    EXPECT_FALSE(App::configure(Options{})) << "the default app is configured once";
    // The refused second call passed empty options; the first ones must still be in place.
    EXPECT_EQ(App::options()->bundleID, "quillmoret");
}

TEST_F(DynamicLinksTest, UniversalLinksOnALinkDomainResolveToTheLinkTheyCarry) {
    configureFromBundle();
    // Taken and error are separate because a link on a known domain can be claimed and still fail:
    // the caller gets true at once and the error afterwards.
    struct Case {
        const char* url;
        bool taken;
        std::optional<std::string> link;  // the resolved link's URL
        bool error;
    };
    const Case cases[] = {
        {"https://dev.links.quillmoret.example/"
         "?link=https%3A%2F%2Facme.dev.quillmoret.example%2F%3FreferredBy%3Dg1",
         true, "https://acme.dev.quillmoret.example/?referredBy=g1", false},
        {"https://LINKS.quillmoret.example/x?ios_bundle_id=b&link=https%3A%2F%2Fa.quillmoret.example%2Fchat",
         true, "https://a.quillmoret.example/chat", false},
        // A short link that no service here can expand stands for itself.
        {"https://stage.links.quillmoret.example/Ab3x", true, "https://stage.links.quillmoret.example/Ab3x",
         false},
        {"https://dev.links.quillmoret.example/?link=not%20a%20link", true, std::nullopt, true},
        {"https://dev.links.quillmoret.example/?link=", true, std::nullopt, true},
        {"https://evil.example/?link=https%3A%2F%2Fa.example", false, std::nullopt, false},
        {"https://dev.links.quillmoret.example.evil.example/?link=https%3A%2F%2Fa.example", false,
         std::nullopt, false},
        {"https://x.dev.links.quillmoret.example/?link=https%3A%2F%2Fa.example", false, std::nullopt, false},
        {"http://dev.links.quillmoret.example/?link=https%3A%2F%2Fa.example", false, std::nullopt, false},
        {"https://acme.dev.quillmoret.example/?referredBy=g1", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto [taken, resolution] = resolve(c.url);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(resolution.completed, c.taken) << "a link that is not taken gets no completion";
        EXPECT_EQ(resolution.error.has_value(), c.error);
        if (c.link) {
            ASSERT_TRUE(resolution.link && resolution.link->url);
            EXPECT_EQ(resolution.link->url->absoluteString(), *c.link);
        } else {
            // Covers both the links not taken and those taken with an error; neither may deliver a
            // link.
            EXPECT_FALSE(resolution.link.has_value());
        }
    }
}

TEST_F(DynamicLinksTest, CustomSchemeURLsCarryADynamicLinkOnlyInTheirLinkItem) {
    configureFromBundle();
    struct Case {
        const char* url;
        std::optional<std::string> link;
    };
    // The scheme is compared without regard to case but the item name is not, so GOQUILLMORET
    // works and Link is ignored. Host and path play no part. An empty or malformed link gives
    // nothing, as there is no error to report here, and an https URL is left to the universal link
    // path.
    const Case cases[] = {
        {"goquillmoret://link?link=https%3A%2F%2Fa.dev.quillmoret.example%2Fbudget",
         "https://a.dev.quillmoret.example/budget"},
        {"GOQUILLMORET://anything/at/all?x=1&link=https%3A%2F%2Fa.example", "https://a.example"},
        {"goquillmoret://home", std::nullopt},
        {"goquillmoret://referrals?Link=https%3A%2F%2Fa.example", std::nullopt},
        {"goquillmoret://link?link=", std::nullopt},
        {"goquillmoret://link?link=no%20url", std::nullopt},
        {"otherapp://link?link=https%3A%2F%2Fa.example", std::nullopt},
        {"https://dev.links.quillmoret.example/?link=https%3A%2F%2Fa.example", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto link = DynamicLinks::shared()->dynamicLinkFromCustomSchemeURL(url(c.url));
        // Asserted, not expected, because the link is dereferenced below when a URL is wanted.
        ASSERT_EQ(link.has_value(), c.link.has_value());
        if (c.link) {
            EXPECT_EQ(link->url->absoluteString(), *c.link);
        }
    }
}

TEST_F(DynamicLinksTest, TheLongLinkCarriesEveryComponentAndResolvesBackToTheDeepLink) {
    configureFromBundle();
    const auto longLink = referralComponents("dev.links.quillmoret.example").url();
    ASSERT_TRUE(longLink.has_value());
    // The whole string is compared, so the order of the query items counts as well as their
    // values. The deep link is encoded as a single value: its ? becomes %3F and its = becomes %3D,
    // which keeps its own query apart from the outer one, while the hyphen in g-1 stays. The true
    // flag is written as 1 and the Android version as 25.
    EXPECT_EQ(longLink->absoluteString(),
              "https://dev.links.quillmoret.example/"
              "?link=https%3A%2F%2Facme.dev.quillmoret.example%2F%3FreferredBy%3Dg-1"
              "&force_redirect=1&ios_bundle_id=com.quillmoret.iosapp&ios_min_version=1.1.6"
              "&ios_app_store_id=1234567890&android_package=com.example.android&android_min_version=25");

    const auto [taken, resolution] = resolve(longLink->absoluteString());
    ASSERT_TRUE(taken);
    ASSERT_TRUE(resolution.link && resolution.link->url);
    EXPECT_EQ(resolution.link->url->absoluteString(), "https://acme.dev.quillmoret.example/?referredBy=g-1");
    // The version was given as an iOS parameter, travelled as ios_min_version and is read back
    // from that item.
    EXPECT_EQ(resolution.link->minimumAppVersion, "1.1.6");

    struct Case {
        const char* prefix;
        std::optional<std::string> start;  // what the long link starts with; nothing: no link
    };
    const Case cases[] = {
        {"links.example", "https://links.example/?link="},
        {"https://links.example/", "https://links.example/?link="},
        {"https://links.example/share", "https://links.example/share/?link="},
        {"", std::nullopt},
        {"http://links.example", std::nullopt},
        {"https://links.example/?q=1", std::nullopt},
        {"links example", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto link = DynamicLinkComponents(url("https://a.example/x"), c.prefix).url();
        ASSERT_EQ(link.has_value(), c.start.has_value());
        if (c.start) {
            EXPECT_EQ(link->absoluteString(), *c.start + "https%3A%2F%2Fa.example%2Fx");
        }
    }
}

TEST_F(DynamicLinksTest, WithoutAShorteningServiceTheShortLinkIsTheLongLinkOnTheMainQueue) {
    configureFromBundle();
    struct Case {
        const char* domain;
        bool linked;
        bool warned;
    };
    // A domain the app does not know still gets its link, with a warning. A prefix from which no
    // long link can be built gives an error with code 1 and no warnings.
    const Case cases[] = {
        {"dev.links.quillmoret.example", true, false},
        {"links.elsewhere.example", true, true},
        {"http://dev.links.quillmoret.example", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const auto components = referralComponents(c.domain);
        bool answered = false;
        // Capturing locals by reference works because the queue is drained before this iteration
        // ends.
        components.shorten([&](std::optional<foundation::URL> shortURL, std::vector<std::string> warnings,
                               std::optional<foundation::Error> error) {
            EXPECT_TRUE(dispatch::isMainThread());
            answered = true;
            EXPECT_EQ(shortURL.has_value(), c.linked);
            if (shortURL) {
                // With no service set, the answer is the long link itself, unchanged.
                EXPECT_EQ(shortURL, components.url());
            }
            EXPECT_EQ(error.has_value(), !c.linked);
            if (error) {
                EXPECT_EQ(error->code, 1);
            }
            EXPECT_EQ(!warnings.empty(), c.warned);
        });
        EXPECT_FALSE(answered) << "the answer must come later, on the main queue";
        queue().runUntilIdle();
        EXPECT_TRUE(answered);
    }
}

TEST_F(DynamicLinksTest, AShorteningServiceAnsweringOnAnyThreadIsHeardOnTheMainQueue) {
    configureFromBundle();
    std::optional<foundation::URL> asked;
    // Stands in for a service: it notes the URL it was asked to shorten, then answers from another
    // thread. The completion is copied into that thread because this call returns before the
    // answer is given.
    DynamicLinks::shared()->setShortener(
        [&](const foundation::URL& longLink, DynamicLinks::ShortenCompletion done) {
            asked = longLink;
            std::thread([done] {
                done(foundation::URL::parse("https://dev.links.quillmoret.example/Xy1"), {"from the service"},
                     std::nullopt);
            }).detach();
        });
    const auto components = referralComponents("dev.links.quillmoret.example");
    std::optional<foundation::URL> shortURL;
    std::vector<std::string> warnings;
    components.shorten([&](std::optional<foundation::URL> link, std::vector<std::string> w,
                           std::optional<foundation::Error> error) {
        EXPECT_TRUE(dispatch::isMainThread());
        EXPECT_FALSE(error.has_value());
        shortURL = link;
        warnings = w;
    });
    // Running until idle would not do here: the queue can be empty while the other thread has yet
    // to answer. The condition becomes true once the completion has stored the link.
    ASSERT_TRUE(queue().runUntil([&] { return shortURL.has_value(); }));
    // The service must be handed the complete long link, and its short link and warnings must come
    // back unaltered.
    EXPECT_EQ(asked, components.url());
    EXPECT_EQ(shortURL->absoluteString(), "https://dev.links.quillmoret.example/Xy1");
    EXPECT_EQ(warnings, std::vector<std::string>{"from the service"});
}

}  // namespace
