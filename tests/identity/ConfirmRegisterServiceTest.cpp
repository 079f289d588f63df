/*
 * Drives the shared registration code service from both ends: a recording screen receives its
 * alerts and outcomes, and a fake pool holds its requests open until a test answers them. A
 * typical case calls confirm or resendConfirmationCode, completes the open request through the
 * fake, and waits for the resulting response in the screen's log. Alerts and outcomes share that
 * one log, so a position in it also proves the order of arrival. The service is shared across the
 * process, hence the fixture's SetUp registers a new screen and pool and stores the credentials
 * again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "identity/ConfirmRegisterServiceImpl.h"
#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/FakeAWSCognito.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;

// What reached the code screen. Outcomes arrive on worker threads, hence the lock.
class RecordingCodeScreen : public AlertDelegate, public ConfirmRegistrationDelegate {
  public:
    // One log entry. The channel tells which callback was used, and the response is null for an
    // alert, which carries none.
    struct Outcome {
        std::string channel;
        std::shared_ptr<RegisterResponse> response;
    };

    void showAlert() override { record("showAlert", nullptr); }
    void handleConfirmRegistration(std::shared_ptr<RegisterResponse> response) override {
        record("confirm", std::move(response));
    }
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) override {
        record("resend", std::move(response));
    }

    std::vector<Outcome> log() const {
        // Hands out a copy made under the lock, so callers can walk through it while a worker
        // thread appends to the original.
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::string> channels() const {
        std::vector<std::string> out;
        for (const auto& o : log()) out.push_back(o.channel);
        return out;
    }
    // Waits for the `n`th entry and returns it.
    Outcome waitFor(std::size_t n) const {
        // Polls until the log is long enough or the default time limit of eventually() has passed.
        // The count starts at one, so waitFor(2) returns entries[1]. On a timeout the test is
        // marked as failed but goes on, and the "nothing" entry with its null response keeps the
        // index in range.
        EXPECT_TRUE(eventually([&] { return log().size() >= n; }));
        auto entries = log();
        return entries.size() >= n ? entries[n - 1] : Outcome{"nothing", nullptr};
    }

  private:
    void record(std::string channel, std::shared_ptr<RegisterResponse> response) {
        std::lock_guard lock(mutex_);
        log_.push_back({std::move(channel), std::move(response)});
    }

    // Guards log_, and is mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<Outcome> log_;
};

// An absent text and an empty one are different results here: success reports the exception as "",
// while a pool error without a usable type leaves it unset.
struct Expected {
    Status status;
    std::optional<std::string> exception;
    std::optional<std::string> message;
};

void expectResponse(const RecordingCodeScreen::Outcome& outcome, const std::string& channel,
                    const Expected& expected, const std::string& what) {
    EXPECT_EQ(outcome.channel, channel) << what;
    // A fatal check leaves just this helper, not the calling test, so a missing response does not
    // stop the remaining rows of a table. It also keeps the lines below from reading through a
    // null pointer.
    ASSERT_TRUE(outcome.response) << what;
    EXPECT_EQ(outcome.response->status, expected.status) << what;
    EXPECT_EQ(outcome.response->exception, expected.exception) << what;
    EXPECT_EQ(outcome.response->message, expected.message) << what;
}

class ConfirmRegisterServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service->registerAlert(screen);
        service->registerDelegate(screen);
        service->registerAuthenticationDelegate(pool);
        // The user name and the phone differ in form on purpose, so a request that sent the phone
        // in place of the user name would be noticed.
        service->setCredential("5551234567", "Pw0rdPw0rd", "(555) 123-4567");
    }

    std::shared_ptr<ConfirmRegisterServiceImpl> service = ConfirmRegisterServiceImpl::sharedInstance();
    std::shared_ptr<RecordingCodeScreen> screen = std::make_shared<RecordingCodeScreen>();
    std::shared_ptr<FakeAWSCognito> pool = std::make_shared<FakeAWSCognito>();
};

TEST_F(ConfirmRegisterServiceTest, ConfirmSendsTheStoredUserAndTheCodeAsTypedWithAliasCreationForced) {
    // The three requests are left open on purpose. last() finds the newest one, so each pass
    // checks the code it has just sent.
    for (const std::string code : {"123456", "", " 12"}) {
        service->confirm(code);
        EXPECT_EQ(pool->last("confirmSignUp").args, (std::vector<std::string>{"5551234567", code, "true"}));
    }
    // The alert comes up at once; nothing else reaches the screen before the pool answers.
    EXPECT_EQ(screen->channels(), (std::vector<std::string>{"showAlert", "showAlert", "showAlert"}));
}

TEST_F(ConfirmRegisterServiceTest, ConfirmOutcomeCarriesThePoolsTextsOrTheFixedSuccessText) {
    struct Case {
        const char* what;
        std::function<void()> answer;
        Expected expected;
    };
    // The answers capture by reference and run inside this test, so they reach the fixture's
    // current pool. Each completes the newest confirmSignUp request, which must have been made
    // before.
    const std::vector<Case> cases = {
        {"success",
         [&] { pool->succeed("confirmSignUp", userpool::ConfirmSignUpResponse{}); },
         {Status::SUCCESS, "", "Registration Complete"}},
        {"wrong code",
         [&] {
             pool->fail<userpool::ConfirmSignUpResponse>(
                 "confirmSignUp", "CodeMismatchException",
                 "Invalid verification code provided, please try again.");
         },
         {Status::ERROR, "CodeMismatchException", "Invalid verification code provided, please try again."}},
        {"message only",
         [&] { pool->fail<userpool::ConfirmSignUpResponse>("confirmSignUp", std::nullopt, "Expired"); },
         {Status::ERROR, std::nullopt, "Expired"}},
        {"type that is not a text",
         [&] {
             // A numeric "__type" cannot serve as the exception text, so it is dropped without an
             // error while the message still gets through.
             foundation::Error error{"pool", 0, {{"__type", 17}, {"message", "odd"}}};
             pool->failWith<userpool::ConfirmSignUpResponse>("confirmSignUp", error);
         },
         {Status::ERROR, std::nullopt, "odd"}},
    };
    // Counts log entries across the rows, since the screen is not replaced between them: the first
    // row waits for entry 2, the second for entry 4, and the fourth for entry 8.
    std::size_t entries = 0;
    for (const auto& c : cases) {
        service->confirm("123456");
        c.answer();
        entries += 2;  // the alert, then the outcome
        expectResponse(screen->waitFor(entries), "confirm", c.expected, c.what);
    }
}

TEST_F(ConfirmRegisterServiceTest, ResendAsksForTheStoredUserAndNamesWhereTheCodeWent) {
    struct Case {
        const char* what;
        std::function<void()> answer;
        Expected expected;
    };
    using Details = userpool::CodeDeliveryDetails;
    // The success text depends on the delivery details: with a destination it reads "Code resent
    // to +*******4567", and with no details it stops after "Code resent".
    const std::vector<Case> cases = {
        {"destination reported",
         [&] {
             pool->succeed("resendConfirmationCode", userpool::ResendConfirmationCodeResponse{
                                                         Details{"+*******4567", "SMS", "phone_number"}});
         },
         {Status::SUCCESS, "", "Code resent to +*******4567"}},
        {"no delivery details",
         [&] { pool->succeed("resendConfirmationCode", userpool::ResendConfirmationCodeResponse{}); },
         {Status::SUCCESS, "", "Code resent"}},
        {"too many requests",
         [&] {
             pool->fail<userpool::ResendConfirmationCodeResponse>(
                 "resendConfirmationCode", "LimitExceededException", "Attempt limit exceeded");
         },
         {Status::ERROR, "LimitExceededException", "Attempt limit exceeded"}},
    };
    std::size_t entries = 0;
    for (const auto& c : cases) {
        service->resendConfirmationCode();
        EXPECT_EQ(pool->last("resendConfirmationCode").args, std::vector<std::string>{"5551234567"});
        c.answer();
        // An alert and an outcome are added per row here as well, so the outcomes sit at entries
        // 2, 4 and 6.
        entries += 2;
        expectResponse(screen->waitFor(entries), "resend", c.expected, c.what);
    }
}

TEST_F(ConfirmRegisterServiceTest, OutcomeGoesToTheScreenRegisteredWhenItArrives) {
    service->confirm("123456");
    auto laterScreen = std::make_shared<RecordingCodeScreen>();
    // Just the delegate is replaced while the request is open. The service has to look it up when
    // the answer arrives, not when the request is sent. The later screen is not registered for
    // alerts, so its first entry is already the outcome.
    service->registerDelegate(laterScreen);
    pool->succeed("confirmSignUp", userpool::ConfirmSignUpResponse{});
    expectResponse(laterScreen->waitFor(1), "confirm", {Status::SUCCESS, "", "Registration Complete"},
                   "later");
    // The earlier screen keeps the alert it showed and gets no outcome. The later screen has its
    // outcome by now, so nothing more needs waiting for.
    EXPECT_EQ(screen->channels(), std::vector<std::string>{"showAlert"});
}

TEST_F(ConfirmRegisterServiceTest, CredentialsAreKeptAsGivenAndApartFromTheSignInCodeService) {
    // Empty values replace the ones stored in SetUp instead of leaving them in place.
    service->setCredential("5550000000", "", "");
    EXPECT_EQ(service->getUserName(), "5550000000");
    EXPECT_EQ(service->getPassword(), "");
    EXPECT_EQ(service->getPhone(), "");
    // Confirming needs only the user name.
    service->confirm("654321");
    EXPECT_EQ(pool->last("confirmSignUp").args[0], "5550000000");

    auto signIn = ConfirmSignInServiceImpl::sharedInstance();
    signIn->setCredential("5559999999", "signin-pw", "(555) 999-9999");
    EXPECT_EQ(service->getUserName(), "5550000000");
    EXPECT_EQ(service->getPhone(), "");
    // Checks the other direction too: storing new registration credentials must not change those
    // of the sign-in service.
    service->setCredential("5551111111", "reg-pw", "(555) 111-1111");
    EXPECT_EQ(signIn->getUserName(), "5559999999");
    EXPECT_EQ(signIn->getPassword(), "signin-pw");
}

// A code screen whose request cannot reach a pool must still be able to end its progress alert.
TEST(ConfirmRegisterServiceWithoutPoolTest, RequestsEndWithAnError) {
    auto service = ConfirmRegisterServiceImpl::sharedInstance();
    auto screen = std::make_shared<RecordingCodeScreen>();
    service->registerAlert(screen);
    service->registerDelegate(screen);
    service->setCredential("5551234567", "Pw0rdPw0rd", "(555) 123-4567");

    service->confirm("123456");
    // Even when the request fails for want of a pool, the alert is entry 1 and the error entry 2.
    // The resend below adds entries 3 and 4 in the same way.
    auto confirmed = screen->waitFor(2);
    EXPECT_EQ(confirmed.channel, "confirm");
    ASSERT_TRUE(confirmed.response);
    EXPECT_EQ(confirmed.response->status, Status::ERROR);

    service->resendConfirmationCode();
    auto resent = screen->waitFor(4);
    EXPECT_EQ(resent.channel, "resend");
    ASSERT_TRUE(resent.response);
    EXPECT_EQ(resent.response->status, Status::ERROR);
}

}  // namespace
