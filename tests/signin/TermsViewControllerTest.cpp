/*
 * Opens the terms of service from the create-account form while a test server plays the backend. A
 * page that arrives is kept and shown by later openings without another request; a failed answer
 * keeps nothing, so the next opening or the retry button asks again. The tests also cover what the
 * screen shows while it waits and after a failure, and the ways it closes. The form presents the
 * terms in each test, so they count as closed once the form presents nothing, and the loops wait
 * for that before opening them again.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "RegistrationScreensFixture.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UserInput.h"
#include "signin/TermsViewController.h"

namespace {

using testsupport::ScriptedResponse;
using uikit::UserInput;

// Answers are scripted for this bare path, while the request the tests count also carries the
// query ?deviceType=ios.
constexpr const char* kTermsPath = "/v1/terms";
constexpr const char* kTermsPage = "<html><body><h1>Terms of Service</h1><p>Be kind.</p></body></html>";

class TermsTest : public signintest::RegistrationScreensTest {
  protected:
    void SetUp() override {
        RegistrationScreensTest::SetUp();
        form = openCreateAccount();
        ASSERT_NE(form, nullptr);
    }

    // The terms link on the form; the terms screen it brings up.
    std::shared_ptr<TermsViewController> openTerms() {
        // The presented screen is read straight after the tap, when its transition may still be
        // running. Tests that go on to tap or focus something on it first wait for the appeared
        // state. The result is null if the form presents something else, which callers must check.
        EXPECT_TRUE(UserInput::tap(form->termsButton()));
        return std::dynamic_pointer_cast<TermsViewController>(form->presentedViewController());
    }
    // Waits until the form presents nothing, because openTerms reads that same property and could
    // otherwise pick up the screen that is going away.
    void close(const std::shared_ptr<TermsViewController>& terms) {
        ASSERT_TRUE(UserInput::tap(terms->dismissButton()));
        ASSERT_TRUE(settle([&] { return form->presentedViewController() == nullptr; }));
    }
    // Counts only GETs whose target matches exactly, query included, so other traffic to the
    // backend does not disturb the numbers. Each comparison adds 0 or 1.
    std::size_t termsRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            count += request.method == "GET" && request.target == std::string(kTermsPath) + "?deviceType=ios";
        }
        return count;
    }

    std::shared_ptr<CreateAccountViewController> form;
};

TEST_F(TermsTest, TheFirstOpeningFetchesTheTermsAndLaterOnesShowThemAtOnce) {
    server.respond("GET", kTermsPath, ScriptedResponse(200, {{"Content-Type", "text/html"}}, kTermsPage));
    // Marked before the first opening, so the check at the end covers both the fetch and the kept
    // text.
    markEvents();

    auto terms = openTerms();
    ASSERT_NE(terms, nullptr);
    auto web = terms->webView();
    ASSERT_TRUE(settle([&] { return web->html().has_value(); }));
    EXPECT_EQ(web->html(), kTermsPage);
    // The page gets no base URL, so relative links in it have nothing to resolve against, and its
    // scripts are not run.
    EXPECT_EQ(web->baseURL(), std::nullopt);
    EXPECT_FALSE(web->javaScriptEnabled());
    EXPECT_EQ(termsRequests(), 1u);
    close(terms);

    // The kept text arrives while the view loads, before the main queue turns again.
    auto again = openTerms();
    ASSERT_NE(again, nullptr);
    // This is a new controller, so the text must be kept somewhere that outlives the first one.
    // Holding on to the first pointer also ensures that the two addresses cannot coincide.
    ASSERT_NE(again, terms);
    again->loadViewIfNeeded();
    EXPECT_EQ(again->webView()->html(), kTermsPage);
    // Leaves time for a late second request to show up before the count is checked again.
    idle(0.5);
    EXPECT_EQ(termsRequests(), 1u);
    EXPECT_TRUE(newEvents().empty()) << "the terms log nothing";
}

TEST_F(TermsTest, AnAnswerThatIsNotTheTermsLeavesThePageEmptyAndIsAskedAgainNextTime) {
    const std::vector<std::pair<const char*, ScriptedResponse>> failures = {
        {"server error with a page of its own",
         ScriptedResponse(500, {{"Content-Type", "text/html"}}, "<h1>Internal Server Error</h1>")},
        {"not found", ScriptedResponse::json(404, R"({"message":"no terms"})")},
        {"backend down", ScriptedResponse::reset()},
    };
    for (const auto& [name, answer] : failures) {
        SCOPED_TRACE(name);
        // Two counters with separate jobs: this one counts terms requests for the expectation,
        // while the next counts all requests, because waitForRequests works on the total. Over the
        // three failures this one starts at 0, 1 and 2.
        const std::size_t before = termsRequests();
        const std::size_t sent = server.requestCount();
        server.enqueue(answer);
        auto terms = openTerms();
        ASSERT_NE(terms, nullptr);
        ASSERT_TRUE(server.waitForRequests(sent + 1, 60.0));
        // Nothing signals an answer that shows nothing: give it ample real time to arrive.
        settle([] { return false; }, 0.5);
        EXPECT_EQ(termsRequests(), before + 1);
        EXPECT_EQ(terms->webView()->html(), std::nullopt);
        // A load count of zero shows that the body of the error answer never reached the web view,
        // not even to be replaced afterwards.
        EXPECT_EQ(terms->webView()->loadCount(), 0);
        close(terms);  // the screen stays usable
    }

    // After three failures one good answer is enough, even without a Content-Type header.
    server.respond("GET", kTermsPath, ScriptedResponse(200, {}, kTermsPage));
    auto terms = openTerms();
    ASSERT_NE(terms, nullptr);
    ASSERT_TRUE(settle([&] { return terms->webView()->html().has_value(); }));
    EXPECT_EQ(terms->webView()->html(), kTermsPage);
}

// The spinner does not turn for ever: the screen says why the terms did not come, and its button
// asks again, with the spinner back until the answer.
TEST_F(TermsTest, WhenTheTermsDoNotComeTheScreenSaysWhyAndTryAgainFetchesThem) {
    // The last element is the text the screen should show: one for an answer with an error status,
    // another for a connection that breaks without an answer.
    const std::vector<std::tuple<const char*, ScriptedResponse, const char*>> failures = {
        {"server error", ScriptedResponse(500, {{"Content-Type", "text/html"}}, "<h1>Internal Server Error</h1>"),
         TermsViewController::kRefusedText},
        {"backend down", ScriptedResponse::reset(), TermsViewController::kUnreachableText},
    };
    for (const auto& [name, answer, said] : failures) {
        SCOPED_TRACE(name);
        server.enqueue(answer);
        auto terms = openTerms();
        ASSERT_NE(terms, nullptr);
        // Checked before the test waits for anything, so the screen is still in its loading state:
        // spinner on, message and button hidden.
        EXPECT_TRUE(terms->spinner()->isAnimating());
        EXPECT_TRUE(terms->failureLabel()->isHidden());
        EXPECT_TRUE(terms->retryButton()->isHidden());
        ASSERT_TRUE(settle([&] { return !terms->failureLabel()->isHidden(); }));
        EXPECT_EQ(terms->failureLabel()->text(), said);
        EXPECT_FALSE(terms->spinner()->isAnimating());
        EXPECT_FALSE(terms->retryButton()->isHidden());
        EXPECT_EQ(terms->webView()->html(), std::nullopt);
        // Only the last case goes on to try again; the others close the screen for the next pass.
        // The name is wrapped in a string so that the text is compared and not the pointers.
        if (std::string(name) != "backend down") {
            close(terms);
            continue;
        }

        // The backend is back: Try again shows the spinner at once, then the terms.
        const std::size_t before = termsRequests();
        server.respond("GET", kTermsPath, ScriptedResponse(200, {}, kTermsPage));
        // The failure can arrive while the screen is still being presented, so the test waits for
        // it to settle before tapping the button.
        ASSERT_TRUE(settle([&] { return terms->appearanceState() == uikit::UIViewController::AppearanceState::appeared; }));
        ASSERT_TRUE(UserInput::tap(terms->retryButton()));
        EXPECT_TRUE(terms->spinner()->isAnimating());
        EXPECT_TRUE(terms->failureLabel()->isHidden());
        EXPECT_TRUE(terms->retryButton()->isHidden());
        ASSERT_TRUE(settle([&] { return terms->webView()->html().has_value(); }));
        EXPECT_EQ(terms->webView()->html(), kTermsPage);
        // One tap sends exactly one request, and success leaves the spinner, the message and the
        // button all out of sight.
        EXPECT_EQ(termsRequests(), before + 1);
        EXPECT_FALSE(terms->spinner()->isAnimating());
        EXPECT_TRUE(terms->failureLabel()->isHidden());
        EXPECT_TRUE(terms->retryButton()->isHidden());
    }
}

TEST_F(TermsTest, AToolbarAroundTheTermsIsHiddenWhenTheyAppear) {
    server.respond("GET", kTermsPath, ScriptedResponse(200, {}, kTermsPage));
    // Built from the storyboard because the link on the form presents the terms bare, without a
    // navigation controller around them.
    auto terms = uikit::UIStoryboard::named("Main")->instantiate<TermsViewController>(
        RegistrationStoryboard::kTermsScene);
    auto navigation = uikit::UINavigationController::make(terms);
    // The toolbar is shown first, so finding it hidden later proves that the terms screen hid it
    // on appearing.
    navigation->setToolbarHidden(false, false);
    form->present(navigation, true);
    ASSERT_TRUE(settle(
        [&] { return terms->appearanceState() == uikit::UIViewController::AppearanceState::appeared; }));
    EXPECT_TRUE(navigation->isToolbarHidden());

    // Closing from inside the stack takes the whole presented stack away.
    ASSERT_TRUE(UserInput::tap(terms->dismissButton()));
    // The form presented the navigation controller and not the terms themselves, so null here
    // means that the whole stack is gone.
    ASSERT_TRUE(settle([&] { return form->presentedViewController() == nullptr; }));
}

// Escape closes the terms as their close button does, wherever the keyboard's focus rests on them
// (their page, the button, or nowhere yet).
TEST_F(TermsTest, EscapeClosesTheTerms) {
    server.respond("GET", kTermsPath, ScriptedResponse(200, {{"Content-Type", "text/html"}}, kTermsPage));
    const std::vector<const char*> places = {"nowhere", "the page", "the close button"};
    for (const std::string place : places) {
        auto terms = openTerms();
        ASSERT_NE(terms, nullptr) << place;
        ASSERT_TRUE(settle([&] { return terms->appearanceState() == uikit::UIViewController::AppearanceState::appeared; }))
            << place;
        // "nowhere" takes neither branch and leaves the focus unset.
        if (place == "the page") {
            ASSERT_TRUE(uikit::UIFocus::focus({terms->webView()})) << place;
        } else if (place == "the close button") {
            ASSERT_TRUE(uikit::UIFocus::focus({terms->dismissButton()})) << place;
        }
        EXPECT_TRUE(uikit::UIFocus::escape()) << place;
        ASSERT_TRUE(settle([&] { return form->presentedViewController() == nullptr; })) << place;
        // Drops whatever focus is left from the closed screen, so that the next pass starts
        // without any.
        uikit::UIFocus::clear();
    }
}

}  // namespace
