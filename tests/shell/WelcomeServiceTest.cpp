/*
 * Drives the shared welcome service through three jobs: passing questions to the registered pool
 * wrapper, automatic login, and trading an old user name for new credentials over HTTP. The first
 * two run against a fake wrapper whose open calls the test completes by hand, the third against a
 * scripted server. Login outcomes come back on a worker thread, so those tests poll the recording
 * delegate. The migration answer is posted to the main queue, so those tests pump that queue until
 * it has run. The service is one shared object, while the delegate is new for each test and is
 * registered during set-up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "identity/FakeAWSCognito.h"
#include "platform/foundation/URLSession.h"
#include "shell/WelcomeServiceImpl.h"
#include "support/BackendFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;
using nlohmann::json;
using testsupport::ScriptedResponse;

using Credentials = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Auto-login outcomes arrive on a worker thread, so everything is recorded under a lock.
class RecordingWelcomeDelegate : public WelcomeDelegate {
  public:
    void handleNewUsernameAndPassword() override {
        std::lock_guard lock(mutex_);
        ++credentialsReady_;
    }
    void handleAutoLoginComplete(std::shared_ptr<RegisterResponse> response) override {
        std::lock_guard lock(mutex_);
        // The response and the thread that delivered it are stored under one lock, so index n of
        // both lists belongs to the same call.
        responses_.push_back(std::move(response));
        threads_.push_back(std::this_thread::get_id());
    }

    int credentialsReady() const {
        std::lock_guard lock(mutex_);
        return credentialsReady_;
    }
    std::vector<std::shared_ptr<RegisterResponse>> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    mutable std::mutex mutex_;
    int credentialsReady_ = 0;
    std::vector<std::shared_ptr<RegisterResponse>> responses_;
    std::vector<std::thread::id> threads_;
};

class WelcomeServiceTest : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        service->registerDelegate(delegate);
    }

    // Runs `count` main-queue tasks as they arrive. Only the backend's completions are posted here,
    // so this also tells when an answer that calls no delegate has been handled.
    void runMainTasks(std::size_t count) {
        // The counts returned by runUntilIdle add up across passes. With count 1, a pass that
        // finds nothing adds 0 and sleeps a millisecond, and the pass that runs the completion
        // ends the loop. One pass may run more tasks than asked for, hence the check for at least
        // count. A failed assertion returns from this helper alone; the calling test goes on.
        std::size_t ran = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ran < count && std::chrono::steady_clock::now() < deadline) {
            ran += queue().runUntilIdle();
            if (ran < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(ran, count) << "the backend did not answer";
    }

    void migrate(const std::string& oldUsername, ScriptedResponse answer) {
        // Each call starts over with the server and scripts the answer before the service sends
        // its PATCH. Once the main task has run, the delegate count and the stored credentials can
        // be checked without further waiting.
        server.reset();
        server.respond("PATCH", "/v1/login", std::move(answer));
        service->setNewUsernameAndPassword(oldUsername);
        runMainTasks(1);
    }

    std::shared_ptr<WelcomeServiceImpl> service = WelcomeServiceImpl::sharedInstance();
    std::shared_ptr<RecordingWelcomeDelegate> delegate = std::make_shared<RecordingWelcomeDelegate>();
};

TEST_F(WelcomeServiceTest, PoolQuestionsGoToTheLastRegisteredWrapper) {
    // Without a wrapper the service has its own answers: no name and not signed in. The signOut
    // call has no result to check and just has to return.
    EXPECT_EQ(service->getUserName(), std::nullopt) << "no wrapper yet";
    EXPECT_FALSE(service->isUserSignedIn());
    service->signOut();

    auto first = std::make_shared<FakeAWSCognito>();
    auto second = std::make_shared<FakeAWSCognito>();
    second->userName = "5551230001";
    second->signedIn = true;
    service->registerAuthenticationDelegate(first);
    service->registerAuthenticationDelegate(second);

    EXPECT_EQ(service->getUserName(), "5551230001");
    EXPECT_TRUE(service->isUserSignedIn());
    service->signOut();

    // The initUser call comes from the registration itself. The first wrapper hears nothing more,
    // because the second had replaced it before the questions were asked.
    EXPECT_EQ(first->callNames(), std::vector<std::string>{"initUser"});
    EXPECT_EQ(second->callNames(),
              (std::vector<std::string>{"initUser", "getUserName", "isUserSignedIn", "signOut"}));
}

TEST_F(WelcomeServiceTest, AutoLoginReportsThePoolOutcomeOnAWorkerThread) {
    struct Case {
        const char* name;
        bool succeeds;
        std::optional<std::string> type;     // of a failure
        std::optional<std::string> message;  // of a failure
        Status status;
        std::optional<std::string> exception;
        std::optional<std::string> text;
    };
    // The texts are optional so that an absent one and an empty one stay distinct: a success
    // carries an empty exception, while a failure without a type carries none at all.
    const Case cases[] = {
        {"success", true, std::nullopt, std::nullopt, Status::SUCCESS, "", "Auto Login Suggessful"},
        {"refused", false, "NotAuthorizedException", "Refresh Token has expired", Status::ERROR,
         "NotAuthorizedException", "Refresh Token has expired"},
        {"error without a type", false, std::nullopt, "Network down", Status::ERROR, std::nullopt,
         "Network down"},
        {"error without texts", false, std::nullopt, std::nullopt, Status::ERROR, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = std::make_shared<FakeAWSCognito>();
        service->registerAuthenticationDelegate(pool);
        // The delegate collects over the whole loop, so each case compares with the count before
        // it: 0 for the first, 3 for the fourth.
        const auto before = delegate->responses().size();

        service->login();
        EXPECT_EQ(delegate->responses().size(), before) << "answers only when the pool does";
        if (c.succeeds) {
            pool->succeed<userpool::GetDetailsResponse>("getUserDetails", {"5551230001", {}});
        } else {
            pool->fail<userpool::GetDetailsResponse>("getUserDetails", c.type, c.message);
        }

        ASSERT_TRUE(eventually([&] { return delegate->responses().size() == before + 1; }));
        const auto response = delegate->responses().back();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->exception, c.exception);
        EXPECT_EQ(response->message, c.text);
        EXPECT_NE(delegate->threads().back(), std::this_thread::get_id());
    }
}

TEST_F(WelcomeServiceTest, AutoLoginWithoutAWrapperStillAnswersWithAFailure) {
    service->login();

    ASSERT_TRUE(eventually([&] { return delegate->responses().size() == 1; }));
    EXPECT_EQ(delegate->responses()[0]->status, Status::ERROR);
}

TEST_F(WelcomeServiceTest, MigrationSendsTheOldNameAndKeepsTheNewCredentials) {
    EXPECT_EQ(service->getNewUsernameAndPassword(), Credentials());

    migrate("jdoe",
            ScriptedResponse::json(200, R"({"username":"5551230001","password":"N3w-Pass","extra":1})"));

    EXPECT_EQ(delegate->credentialsReady(), 1);
    EXPECT_EQ(service->getNewUsernameAndPassword(), Credentials("5551230001", "N3w-Pass"));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "PATCH");
    // Comparing parsed JSON ignores spacing but still requires username to be the one member sent.
    EXPECT_EQ(json::parse(request.body), (json{{"username", "jdoe"}}));
}

TEST_F(WelcomeServiceTest, OnlyA200AnswerWithBothTextsHandsOutCredentials) {
    // Capturing starts before the first migration, so the console check at the end covers the
    // accepted answer as well as the refused ones.
    testing::internal::CaptureStdout();
    migrate("jdoe", ScriptedResponse::json(200, R"({"username":"5551230001","password":"N3w-Pass"})"));
    ASSERT_EQ(delegate->credentialsReady(), 1);

    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    // Where these answers carry credentials, they differ from the accepted pair, so a pair that
    // got through would show in the stored values as well as in the count.
    const Case cases[] = {
        {"error status with credentials",
         ScriptedResponse::json(500, R"({"username":"5559990000","password":"Other-1"})")},
        {"created instead of ok",
         ScriptedResponse::json(201, R"({"username":"5559990000","password":"Other-1"})")},
        {"array", ScriptedResponse::json(200, R"([{"username":"5559990000","password":"Other-1"}])")},
        {"empty body", ScriptedResponse(200)},
        {"not JSON", ScriptedResponse(200, {}, "username=5559990000")},
        {"user name is a number",
         ScriptedResponse::json(200, R"({"username":5559990000,"password":"Other-1"})")},
        {"password missing", ScriptedResponse::json(200, R"({"username":"5559990000"})")},
        {"connection reset", ScriptedResponse::reset()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        migrate("jdoe", c.answer);
        // The count stays at the 1 from the accepted answer, and the pair stored then survives
        // each failure instead of being cleared.
        EXPECT_EQ(delegate->credentialsReady(), 1);
        EXPECT_EQ(service->getNewUsernameAndPassword(), Credentials("5551230001", "N3w-Pass"));
    }

    const std::string console = testing::internal::GetCapturedStdout();
    for (const char* secret : {"N3w-Pass", "Other-1"})
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
}

}  // namespace
