/*
 * Runs the sign-in service against a fake user pool and checks both directions: what it sends to
 * the pool and what it reports to the screen. A case registers its pool, alert and delegate, calls
 * initiateSignIn, and then settles the pending "forgotPassword" request by hand with a success or
 * a failure. The outcome reaches the delegate some time later, so tests poll for it instead of
 * reading it straight after the call. The service is one shared object, which is why the three
 * collaborators are registered anew for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/QuillmoretError.h"
#include "identity/FakeAWSCognito.h"
#include "identity/SignInServiceImpl.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;

// Records how many pool requests had been made when the progress alert went up.
class RecordingSignInAlert : public AlertDelegate {
  public:
    explicit RecordingSignInAlert(std::shared_ptr<FakeAWSCognito> pool) : pool_(std::move(pool)) {}
    // Stores the pool's request count at the moment of the alert. A result of {0} therefore proves
    // two things: one alert was shown, and no request had gone out before it.
    void showAlert() override { requestsAtShow.push_back(pool_->calls().size()); }
    std::vector<std::size_t> requestsAtShow;

  private:
    std::shared_ptr<FakeAWSCognito> pool_;
};

// Collects outcomes under a mutex, because a test polls the list while a response may be on its
// way in.
class RecordingSignInDelegate : public SignInDelegate {
  public:
    void handleSignInResponse(std::shared_ptr<RegisterResponse> response) override {
        std::lock_guard lock(mutex_);
        responses_.push_back(std::move(response));
    }
    // Returns a copy made under the lock, so the caller can walk it while further outcomes are
    // added.
    std::vector<std::shared_ptr<RegisterResponse>> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RegisterResponse>> responses_;
};

class SignInServiceTest : public ::testing::Test {
  protected:
    // A fresh pool and screen for each case; the service itself lives for the whole process.
    void registerFreshScreen() {
        pool = std::make_shared<FakeAWSCognito>();
        // The alert counts the calls of this very pool, so the pool has to be made first.
        alert = std::make_shared<RecordingSignInAlert>(pool);
        delegate = std::make_shared<RecordingSignInDelegate>();
        service->registerAlert(alert);
        service->registerDelegate(delegate);
        service->registerAuthenticationDelegate(pool);
    }
    void SetUp() override { registerFreshScreen(); }

    // Waits for the first outcome and expects it to be the only one. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a timeout the result is
    // null, so callers assert it before they dereference it.
    std::shared_ptr<RegisterResponse> awaitResponse(const RecordingSignInDelegate& receiver) {
        EXPECT_TRUE(eventually([&] { return !receiver.responses().empty(); })) << "no outcome arrived";
        auto responses = receiver.responses();
        EXPECT_EQ(responses.size(), 1u);
        return responses.empty() ? nullptr : responses.front();
    }

    std::shared_ptr<SignInServiceImpl> service = SignInServiceImpl::sharedInstance();
    std::shared_ptr<FakeAWSCognito> pool;
    std::shared_ptr<RecordingSignInAlert> alert;
    std::shared_ptr<RecordingSignInDelegate> delegate;
};

TEST_F(SignInServiceTest, EmptyUserNameIsRefusedBeforeAnyAlertOrRequest) {
    try {
        service->initiateSignIn("");
        FAIL() << "an empty user name was accepted";
    } catch (QuillmoretError error) {
        EXPECT_EQ(error, QuillmoretError::SignInInputValidationError);
    }
    EXPECT_TRUE(alert->requestsAtShow.empty());
    EXPECT_TRUE(pool->calls().empty());
}

TEST_F(SignInServiceTest, AlertGoesUpThenTheNameGoesToThePoolAsTyped) {
    // Only emptiness is the service's concern: a lone blank or a short name reaches the pool.
    for (std::string username : {"5551230001", " ", "12"}) {
        SCOPED_TRACE("user name '" + username + "'");
        // A new pool and alert for each name keep the one-entry expectations below true on every
        // pass.
        registerFreshScreen();
        service->initiateSignIn(username);

        EXPECT_EQ(alert->requestsAtShow, std::vector<std::size_t>{0});
        ASSERT_EQ(pool->callNames(), std::vector<std::string>{"forgotPassword"});
        EXPECT_EQ(pool->last("forgotPassword").args, std::vector<std::string>{username});
    }
}

TEST_F(SignInServiceTest, OutcomeOfThePoolRequest) {
    struct Case {
        const char* name;
        std::function<void(FakeAWSCognito&)> complete;
        std::optional<Status> status;
        // An absent text is not the same as an empty one: success carries the exception "", while
        // a pool error without texts must leave both fields at nullopt.
        std::optional<std::string> exception;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"success, whatever the answer says about delivery",
         [](FakeAWSCognito& pool) {
             pool.succeed<userpool::ForgotPasswordResponse>(
                 "forgotPassword", {userpool::CodeDeliveryDetails{"+*******0001", "SMS", "phone_number"}});
         },
         Status::SUCCESS, "", "Sign In Confirmation Code Sent"},
        {"pool error with type and message",
         [](FakeAWSCognito& pool) {
             pool.fail<userpool::ForgotPasswordResponse>("forgotPassword", "UserNotFoundException",
                                                         "Username/client id combination not found.");
         },
         Status::ERROR, "UserNotFoundException", "Username/client id combination not found."},
        {"pool error carrying neither text",
         [](FakeAWSCognito& pool) {
             pool.fail<userpool::ForgotPasswordResponse>("forgotPassword", std::nullopt, std::nullopt);
         },
         Status::ERROR, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registerFreshScreen();
        service->initiateSignIn("5551230001");
        c.complete(*pool);

        auto response = awaitResponse(*delegate);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->exception, c.exception);
        EXPECT_EQ(response->message, c.message);
    }
}

TEST_F(SignInServiceTest, OutcomeGoesToTheScreenRegisteredWhenItArrives) {
    service->initiateSignIn("5551230001");
    auto earlier = delegate;
    auto later = std::make_shared<RecordingSignInDelegate>();
    // Swapped while the request is pending. A service that remembered the delegate from the time
    // of the call would report to `earlier` and fail both checks below.
    service->registerDelegate(later);

    pool->succeed<userpool::ForgotPasswordResponse>("forgotPassword", {});

    auto response = awaitResponse(*later);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, Status::SUCCESS);
    EXPECT_TRUE(earlier->responses().empty());
}

TEST_F(SignInServiceTest, TwoRequestsInFlightEachReportOnce) {
    service->initiateSignIn("5551230001");
    // Saved before the second call, since last() then gives the newer request.
    auto first = pool->last("forgotPassword");
    service->initiateSignIn("5551230002");

    pool->fail<userpool::ForgotPasswordResponse>("forgotPassword", "LimitExceededException", "Attempt limit");
    // The first request is settled through its own saved source, after the failure. The cast must
    // name the exact stored type, or std::any_cast throws.
    std::any_cast<userpool::TaskCompletionSource<userpool::ForgotPasswordResponse>>(first.source)
        .setResult({});

    ASSERT_TRUE(eventually([&] { return delegate->responses().size() == 2; }));
    std::vector<Status> statuses;
    for (const auto& response : delegate->responses()) statuses.push_back(response->status.value());
    // Counting each status instead of comparing positions lets the two outcomes arrive in either
    // order.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Status::SUCCESS), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Status::ERROR), 1);
}

TEST_F(SignInServiceTest, GeneratedPasswordsComeFromTheSharedGenerator) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto first = service->generatePassword();
    auto second = service->generatePassword();
    for (const auto& password : {first, second}) {
        EXPECT_EQ(password.size(), 10u);
        EXPECT_EQ(password.find_first_not_of(alphabet), std::string::npos) << password;
    }
    // With ten characters evenly drawn from 62, two equal passwords would be a chance of one in
    // 62^10, about 8.4e17.
    EXPECT_NE(first, second);
    EXPECT_TRUE(pool->calls().empty()) << "generating a password needs no pool";
}

}  // namespace
