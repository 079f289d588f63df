/*
 * Checks how the sign-in code service turns a typed code or a resend into pool calls, and the
 * pool's answers into responses for the screen. Confirming goes through confirmForgotPassword and
 * resending through forgotPassword, so the fake pool is completed under those names. One recorder
 * notes which requests existed when the alert went up, and another collects the outcomes, which
 * arrive on worker threads. Tables of cases set up a new pool and screen for each row, so counts
 * start from zero although the service is shared.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "identity/ConfirmSignInServiceImpl.h"
#include "identity/FakeAWSCognito.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;

// Records which pool requests had been made when the progress alert went up.
class RecordingAlert : public AlertDelegate {
  public:
    explicit RecordingAlert(std::shared_ptr<FakeAWSCognito> pool) : pool_(std::move(pool)) {}
    // Takes a snapshot of the request names. An empty one means that the alert came before the
    // request, a filled one that the request had already been made.
    void showAlert() override { requestsAtShow.push_back(pool_->callNames()); }
    // Has no lock of its own. The tests read it as soon as the service call returns, so the alert
    // must have gone up by then.
    std::vector<std::vector<std::string>> requestsAtShow;

  private:
    std::shared_ptr<FakeAWSCognito> pool_;
};

// Keeps the two kinds of outcome in separate lists, so a response delivered through the wrong
// callback shows up as an entry where none belongs.
class RecordingDelegate : public ConfirmSignInDelegate {
  public:
    void handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) override {
        add(confirms_, response);
    }
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) override {
        add(resends_, response);
    }

    std::vector<std::shared_ptr<RegisterResponse>> confirms() const { return read(confirms_); }
    std::vector<std::shared_ptr<RegisterResponse>> resends() const { return read(resends_); }

  private:
    using List = std::vector<std::shared_ptr<RegisterResponse>>;
    // Both lists share the one mutex. The list is passed by reference and touched only after the
    // lock is taken.
    void add(List& list, std::shared_ptr<RegisterResponse> response) {
        std::lock_guard lock(mutex_);
        list.push_back(std::move(response));
    }
    // The copy is complete before the lock is released, so a test can count and index it while
    // further outcomes arrive.
    List read(const List& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }
    mutable std::mutex mutex_;
    List confirms_;
    List resends_;
};

// Unset and empty texts are told apart: a successful outcome has the exception "", and an error
// without a type has none at all.
struct ExpectedConfirmSignIn {
    std::optional<Status> status;
    std::optional<std::string> exception;
    std::optional<std::string> message;
};

void expectResponse(const std::shared_ptr<RegisterResponse>& response, const ExpectedConfirmSignIn& expected) {
    // Leaves this helper early on a null response, so the comparisons below do not read through
    // it.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, expected.status);
    EXPECT_EQ(response->exception, expected.exception);
    EXPECT_EQ(response->message, expected.message);
}

// Builds an error from raw user information. FakeAWSCognito::fail takes texts only, so a "__type"
// that is a number has to come in this way.
foundation::Error poolError(nlohmann::json userInfo) {
    return {"com.amazonaws.AWSCognitoIdentityProviderErrorDomain", 0, std::move(userInfo)};
}

class ConfirmSignInServiceTest : public ::testing::Test {
  protected:
    // A fresh pool and code screen for each case; the service itself lives for the whole process.
    void registerFreshScreen() {
        // The pool comes first because the alert keeps a pointer to it and must watch the same
        // pool that the service is given below. The credentials stay untouched, so those stored in
        // SetUp hold for all rows of a table.
        pool = std::make_shared<FakeAWSCognito>();
        alert = std::make_shared<RecordingAlert>(pool);
        delegate = std::make_shared<RecordingDelegate>();
        service->registerAlert(alert);
        service->registerDelegate(delegate);
        service->registerAuthenticationDelegate(pool);
    }
    void SetUp() override {
        registerFreshScreen();
        service->setCredential("5551230001", "Gen3rated1", "(555) 123-0001");
    }

    std::shared_ptr<ConfirmSignInServiceImpl> service = ConfirmSignInServiceImpl::sharedInstance();
    std::shared_ptr<FakeAWSCognito> pool;
    std::shared_ptr<RecordingAlert> alert;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ConfirmSignInServiceTest, LatestCredentialsAreKeptAsGiven) {
    service->setCredential("5551230002", "", "");
    EXPECT_EQ(service->getUserName(), "5551230002");
    EXPECT_EQ(service->getPassword(), "");
    EXPECT_EQ(service->getPhone(), "");
    // Storing credentials is local to the service and must not send anything to the pool.
    EXPECT_TRUE(pool->calls().empty());
}

TEST_F(ConfirmSignInServiceTest, ConfirmSendsTheCodeAsTypedWithTheStoredPasswordBeforeTheAlert) {
    // The code is the screen's to check: an empty one still goes to the pool.
    for (std::string code : {"123456", ""}) {
        SCOPED_TRACE("code '" + code + "'");
        registerFreshScreen();
        service->confirm(code);

        // Compares the whole list of names, so an extra request would fail as well as a missing
        // one.
        ASSERT_EQ(pool->callNames(), std::vector<std::string>{"confirmForgotPassword"});
        // The arguments are the code and the stored password, without a user name: this wrapper
        // call has no parameter for one.
        EXPECT_EQ(pool->last("confirmForgotPassword").args, (std::vector<std::string>{code, "Gen3rated1"}));
        ASSERT_EQ(alert->requestsAtShow.size(), 1u);
        // The snapshot already holds the request, so confirming sends first and shows the alert
        // second.
        EXPECT_EQ(alert->requestsAtShow[0], std::vector<std::string>{"confirmForgotPassword"});
    }
}

TEST_F(ConfirmSignInServiceTest, ResendShowsTheAlertThenAsksANewCodeForTheStoredUser) {
    service->resendConfirmationCode();

    ASSERT_EQ(alert->requestsAtShow.size(), 1u);
    // The order is the reverse of confirming: the snapshot is empty, so the alert is up before the
    // new code is asked for.
    EXPECT_TRUE(alert->requestsAtShow[0].empty());
    ASSERT_EQ(pool->callNames(), std::vector<std::string>{"forgotPassword"});
    EXPECT_EQ(pool->last("forgotPassword").args, std::vector<std::string>{"5551230001"});
}

TEST_F(ConfirmSignInServiceTest, ConfirmOutcome) {
    struct Case {
        const char* name;
        std::function<void(FakeAWSCognito&)> complete;
        ExpectedConfirmSignIn expected;
    };
    // Each row completes the open request in one way. The response type is named explicitly in the
    // calls because neither {} nor the error texts let the compiler deduce it.
    const std::vector<Case> cases = {
        {"success",
         [](FakeAWSCognito& p) {
             p.succeed<userpool::ConfirmForgotPasswordResponse>("confirmForgotPassword", {});
         },
         {Status::SUCCESS, "", "Sign In Complete"}},
        {"wrong code",
         [](FakeAWSCognito& p) {
             p.fail<userpool::ConfirmForgotPasswordResponse>(
                 "confirmForgotPassword", "CodeMismatchException",
                 "Invalid verification code provided, please try again.");
         },
         {Status::ERROR, "CodeMismatchException", "Invalid verification code provided, please try again."}},
        {"message without a type",
         [](FakeAWSCognito& p) {
             p.fail<userpool::ConfirmForgotPasswordResponse>("confirmForgotPassword", std::nullopt,
                                                             "Network lost");
         },
         {Status::ERROR, std::nullopt, "Network lost"}},
        {"type that is not a text",
         [](FakeAWSCognito& p) {
             p.failWith<userpool::ConfirmForgotPasswordResponse>(
                 "confirmForgotPassword", poolError({{"__type", 400}, {"message", "Bad request"}}));
         },
         {Status::ERROR, std::nullopt, "Bad request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registerFreshScreen();
        service->confirm("123456");
        // Runs after confirm(), since the fake looks for a request of that name and throws when
        // none was made.
        c.complete(*pool);

        // The outcome comes from a worker thread, so the test waits for it before looking at the
        // lists.
        ASSERT_TRUE(eventually([&] { return !delegate->confirms().empty(); }));
        ASSERT_EQ(delegate->confirms().size(), 1u);
        expectResponse(delegate->confirms()[0], c.expected);
        EXPECT_TRUE(delegate->resends().empty());
    }
}

TEST_F(ConfirmSignInServiceTest, ResendOutcomeNamesWhereTheCodeWent) {
    using Details = std::optional<userpool::CodeDeliveryDetails>;
    struct Case {
        const char* name;
        std::function<void(FakeAWSCognito&)> complete;
        ExpectedConfirmSignIn expected;
    };
    // Builds the completion for a successful row. The details are captured by value because the
    // parameter is gone by the time the returned function runs.
    auto answer = [](Details details) {
        return [details](FakeAWSCognito& p) {
            p.succeed<userpool::ForgotPasswordResponse>("forgotPassword", {details});
        };
    };
    // A destination is named only when there is a text to show. Missing details, details without a
    // destination and an empty destination all give plain "Code resent", while "+*******0001"
    // gives "Code resent to +*******0001".
    const std::vector<Case> cases = {
        {"destination reported",
         answer(userpool::CodeDeliveryDetails{"+*******0001", "SMS", "phone_number"}),
         {Status::SUCCESS, "", "Code resent to +*******0001"}},
        // Without a destination the text does not trail off into "to ".
        {"no delivery details", answer(std::nullopt), {Status::SUCCESS, "", "Code resent"}},
        {"details without destination",
         answer(userpool::CodeDeliveryDetails{std::nullopt, "SMS", std::nullopt}),
         {Status::SUCCESS, "", "Code resent"}},
        {"empty destination",
         answer(userpool::CodeDeliveryDetails{"", "SMS", "phone_number"}),
         {Status::SUCCESS, "", "Code resent"}},
        {"pool error",
         [](FakeAWSCognito& p) {
             p.fail<userpool::ForgotPasswordResponse>("forgotPassword", "LimitExceededException",
                                                      "Attempt limit exceeded, please try after some time.");
         },
         {Status::ERROR, "LimitExceededException", "Attempt limit exceeded, please try after some time."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registerFreshScreen();
        service->resendConfirmationCode();
        c.complete(*pool);

        ASSERT_TRUE(eventually([&] { return !delegate->resends().empty(); }));
        ASSERT_EQ(delegate->resends().size(), 1u);
        expectResponse(delegate->resends()[0], c.expected);
        EXPECT_TRUE(delegate->confirms().empty());
    }
}

TEST_F(ConfirmSignInServiceTest, OutcomeGoesToTheScreenRegisteredWhenItArrives) {
    service->confirm("123456");
    // Keeps the first delegate at hand for the last check. The service gets the later one while
    // the request is still open and must deliver to that one.
    auto earlier = delegate;
    auto later = std::make_shared<RecordingDelegate>();
    service->registerDelegate(later);

    pool->succeed<userpool::ConfirmForgotPasswordResponse>("confirmForgotPassword", {});

    ASSERT_TRUE(eventually([&] { return !later->confirms().empty(); }));
    expectResponse(later->confirms()[0], {Status::SUCCESS, "", "Sign In Complete"});
    // Checked after the later screen has its outcome, so the answer has already been handed out by
    // this point.
    EXPECT_TRUE(earlier->confirms().empty());
}

TEST_F(ConfirmSignInServiceTest, ConfirmAndResendInFlightTogetherEachReportOnce) {
    service->confirm("123456");
    // Both requests are now open at once. They have different names in the fake, so each can be
    // completed without disturbing the other.
    service->resendConfirmationCode();

    // Completed in the opposite order from the one they were sent in.
    pool->succeed<userpool::ForgotPasswordResponse>("forgotPassword", {});
    ASSERT_TRUE(eventually([&] { return delegate->resends().size() == 1; }));
    // Completing the resend must not report anything for the confirmation, which is still open.
    EXPECT_TRUE(delegate->confirms().empty());

    pool->fail<userpool::ConfirmForgotPasswordResponse>(
        "confirmForgotPassword", "ExpiredCodeException",
        "Invalid code provided, please request a code again.");
    ASSERT_TRUE(eventually([&] { return delegate->confirms().size() == 1; }));
    EXPECT_EQ(delegate->confirms()[0]->status, Status::ERROR);
    // The failed confirmation must not lead to a second resend outcome.
    EXPECT_EQ(delegate->resends().size(), 1u);
}

}  // namespace
