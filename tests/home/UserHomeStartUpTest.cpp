// The home screen's start-up: the push-id upload, the chat registration and the token's claims, at
// the first routing to the home stack and at the next.

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <sstream>

#include "HomeFixture.h"
#include "core/Constants.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/chat/Messenger.h"

namespace hometest {
namespace {

// The first two are accepted answers, with and without a body. The other three are failures, the
// last one without any HTTP answer at all.
enum class Answer { ok200, ok204, unauthorized401, error500, transportError };

// One row follows an installation through two start-ups. The key links them: when the first leaves
// it set, the second must not upload.
struct UploadCase {
    const char* name;
    // Without a device token there is nothing to send, so neither start-up uploads and no failure
    // is reported.
    bool deviceToken;
    bool keyStored;  // "RegisteredForNotification" already set
    Answer answer;
    std::size_t uploadsAtFirst;
    bool keyAfter;
    std::size_t uploadsAtSecond;  // at the next start-up
};
// The test framework finds this overload by the argument's type and prints the case's name in
// place of its raw bytes.
void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture brings the launched application and the scripted backend, and the interface adds
// only the parameter.
class PushIdUploadTest : public HomeTest, public ::testing::WithParamInterface<UploadCase> {};

// What the screens print while it lives (they print on the main queue, which the test thread runs),
// so that a test can wait for a line rather than for a time.
class ConsoleRecord {
  public:
    // Needs text_ to exist already, since its buffer is installed here. Members are built in the
    // order they are declared, so text_ has to stay above saved_.
    ConsoleRecord() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    // Standard output gets its own buffer back before text_ is destroyed; otherwise later prints
    // would write into a dead one.
    ~ConsoleRecord() { std::cout.rdbuf(saved_); }
    // A copy would restore the buffer a second time, possibly while another record is in place.
    ConsoleRecord(const ConsoleRecord&) = delete;
    ConsoleRecord& operator=(const ConsoleRecord&) = delete;
    std::string text() const { return text_.str(); }

  private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

TEST_P(PushIdUploadTest, UploadsOncePerInstallationOnAnAcceptedAnswer) {
    const auto& c = GetParam();
    // Token, key and scripted answer are all set before the launch, because the upload belongs to
    // the start-up itself.
    if (c.deviceToken) RegisterServiceImpl::sharedInstance()->setDeviceToken("00ff10ab");
    if (c.keyStored) defaults->set("RegisteredForNotification", true);
    switch (c.answer) {
        case Answer::ok200: server.respond("PUT", kLoginPath, ScriptedResponse::json(200, "{}")); break;
        case Answer::ok204: server.respond("PUT", kLoginPath, ScriptedResponse(204)); break;
        case Answer::unauthorized401: server.respond("PUT", kLoginPath, ScriptedResponse::json(401, "{}")); break;
        case Answer::error500: server.respond("PUT", kLoginPath, ScriptedResponse::json(500, "{}")); break;
        // The connection is dropped without a status, which covers the error path that has no
        // response to look at.
        case Answer::transportError: server.respond("PUT", kLoginPath, ScriptedResponse::reset()); break;
    }
    std::string console;
    {
        // The inner scope ends the recording before the checks, so their own output goes to the
        // real console. The text is copied out first.
        ConsoleRecord record;
        arriveHome();
        // A case without an upload gives no sign to wait for, so it relies on the idling below
        // alone.
        if (c.uploadsAtFirst > 0) {
            // The upload's answer has been handled once the key is set or the failure was said.
            ASSERT_TRUE(server.waitForRequests(2, 60.0));
            ASSERT_TRUE(settle([&] {
                return defaults->object("RegisteredForNotification").has_value() ||
                       record.text().find("Error registering device for push notification") != std::string::npos;
            }));
        }
        // Leaves time for an upload that should not happen, so that the exact count below can
        // catch it.
        idle(0.5);
        console = record.text();
    }

    const auto uploads = backendRequests("PUT", kLoginPath);
    ASSERT_EQ(uploads.size(), c.uploadsAtFirst);
    if (!uploads.empty()) {
        EXPECT_EQ(json::parse(uploads[0].body), (json{{"device_push_id", "00ff10ab"}}));
        EXPECT_EQ(uploads[0].header("Authorization"), token);
    }
    EXPECT_EQ(defaults->object("RegisteredForNotification").has_value(), c.keyAfter);
    // A failure is an upload that left no key. For the 401 case that is 1 upload and no key, so
    // the line must be there; without a device token it is 0 uploads, so the console must stay
    // silent.
    const bool failed = c.uploadsAtFirst > 0 && !c.keyAfter;
    EXPECT_EQ(console.find("Error registering device for push notification") != std::string::npos, failed);

    routeHomeAgain();
    // The backend's list runs on from the first start-up, so the total is compared: 1 + 1 = 2
    // after a server error, 1 + 0 = 1 after an accepted answer.
    const auto expected = c.uploadsAtFirst + c.uploadsAtSecond;
    if (c.uploadsAtSecond > 0) {
        // The wait accepts at least the expected number, and the exact comparison after the idling
        // then rules out an extra upload.
        EXPECT_TRUE(settle([&] { return backendRequests("PUT", kLoginPath).size() >= expected; }));
    }
    idle(0.5);
    EXPECT_EQ(backendRequests("PUT", kLoginPath).size(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushIdUploadTest,
    ::testing::Values(UploadCase{"accepted", true, false, Answer::ok200, 1, true, 0},
                      UploadCase{"acceptedWithoutContent", true, false, Answer::ok204, 1, true, 0},
                      UploadCase{"unauthorizedIsRetried", true, false, Answer::unauthorized401, 1, false, 1},
                      UploadCase{"serverErrorIsRetried", true, false, Answer::error500, 1, false, 1},
                      UploadCase{"transportErrorIsRetried", true, false, Answer::transportError, 1, false, 1},
                      UploadCase{"noDeviceToken", false, false, Answer::ok200, 0, false, 0},
                      UploadCase{"alreadyRegistered", true, true, Answer::ok200, 0, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeTest, ChatRegistrationRunsOnceUntilSignOut) {
    arriveHome();
    auto messenger = chat::Messenger::shared();
    // The key is set by the first start-up and is what keeps the second from registering the same
    // user again.
    EXPECT_EQ(defaults->string("RegisteredForIntercom"), "1");
    EXPECT_EQ(messenger->state().userId, kUser);
    EXPECT_EQ(messenger->state().attributes.name, "ada lovelace");
    EXPECT_EQ(messenger->state().attributes.phone, "+15551230001");

    const auto count = [&](const std::string& call) {
        const auto calls = messenger->calls();
        return std::count(calls.begin(), calls.end(), call);
    };
    // Taken as the base and not assumed to be one, so the checks below speak only of what the
    // later start-ups add.
    const auto registrations = count("registerUser");
    routeHomeAgain();
    EXPECT_EQ(count("registerUser"), registrations) << "registered already";

    home()->signOut();
    EXPECT_FALSE(defaults->object("RegisteredForIntercom"));
    // The sign-out ended the session, so a new one is put in place before routing to the home
    // stack again.
    seedSession(token);
    routeHomeAgain();
    // The sign-out removed the key, so the same person is registered anew, exactly once.
    EXPECT_EQ(count("registerUser"), registrations + 1);
    EXPECT_EQ(defaults->string("RegisteredForIntercom"), "1");
}

TEST_F(HomeTest, StartUpOpensTheStoredTabAndBindsTheAnalyticsUser) {
    arriveHome();
    EXPECT_EQ(appplatform::Analytics::shared()->userID(), "guid-1");
    EXPECT_EQ(home()->webviewName(), "feed");
    EXPECT_FALSE(home()->webView()->isHidden());

    // Stored in the shared service before the routing, because the start-up reads the tab from
    // there.
    UserHomeServiceImpl::sharedInstance()->setTab(Constants::TAB_REFERRAL);
    routeHomeAgain();
    EXPECT_TRUE(home()->webView()->isHidden());
    EXPECT_EQ(home()->mainTabBar()->selectedItem(), (*home()->mainTabBar()->items())[1]);
    // The first start-up did request the feed, so an empty list also shows that this web view
    // belongs to a new home screen.
    EXPECT_TRUE(home()->webView()->loadedRequests().empty()) << "the referrals tab requests no page";
}

TEST_F(HomeTest, EachAppearancePresentsTheMessengerWhileChatIsSet) {
    arriveHome();
    auto messenger = chat::Messenger::shared();
    const auto presented = [&] {
        const auto calls = messenger->calls();
        return std::count(calls.begin(), calls.end(), std::string("presentMessenger"));
    };
    const auto before = presented();
    // Set directly and not through the chat button, whose own call to the messenger would spoil
    // the count.
    defaults->set("chat", true);
    // The budget screen covers the home screen, so that popping back makes it appear again without
    // a new start-up.
    home()->displayTab(Constants::SHOW_BUDGET);
    idle(0.5);
    stack()->popToRootViewController(true);
    idle(0.5);
    // Exactly one more call, so a single return does not present the messenger twice.
    EXPECT_EQ(presented(), before + 1) << "the home screen came back on screen";

    // The counterpart: with the key gone, a whole new start-up and its appearance add no call.
    defaults->removeObject("chat");
    routeHomeAgain();
    EXPECT_EQ(presented(), before + 1);
}

// Opened from the bubble, closed by the person (Close and Escape both hide it): the budget and back
// does not bring it back.
TEST_F(HomeTest, AMessengerThePersonClosedStaysClosedWhenHomeAppearsAgain) {
    arriveHome();
    auto messenger = chat::Messenger::shared();
    home()->displayTab(Constants::SHOW_CHAT);
    // Asserted before going on, since hiding a messenger that never opened would prove nothing.
    ASSERT_TRUE(messenger->state().messengerVisible);
    EXPECT_TRUE(defaults->boolValue("chat"));

    messenger->hideMessenger();
    // Hiding the messenger removes the key as well. If it stayed, the return from the budget would
    // present the messenger again.
    EXPECT_FALSE(defaults->object("chat"));
    home()->displayTab(Constants::SHOW_BUDGET);
    idle(0.5);
    stack()->popToRootViewController(true);
    idle(0.5);
    EXPECT_FALSE(messenger->state().messengerVisible);
}

}  // namespace
}  // namespace hometest
