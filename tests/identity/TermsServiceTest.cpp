#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/HDAPIHandler.h"
#include "identity/TermsServiceImpl.h"
#include "support/BackendFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using testsupport::ScriptedResponse;
using testsupport::TestHttpServer;

class RecordingTermsDelegate : public TermsDelegate {
  public:
    void handleTermsResponse(const std::string& response) override { texts.push_back(response); }
    void handleTermsFailure(TermsFailure failure) override { failures.push_back(failure); }
    std::vector<std::string> texts;
    std::vector<TermsFailure> failures;
};

// The real backend client, counting the answers it hands back so that a test knows when the
// service has seen one (also when the service then stays silent).
class CountingBackend : public HDAPIDelegate {
  public:
    void getCurrentTerms(HDAPICompletionHandler completion) override {
        real->getCurrentTerms([this, completion](auto data, auto response, auto error) {
            ++answers;
            completion(std::move(data), std::move(response), std::move(error));
        });
    }
    void updateDevicePushId(const std::optional<std::string>& deviceId,
                            const std::optional<std::string>& token,
                            HDAPICompletionHandler completion) override {
        real->updateDevicePushId(deviceId, token, std::move(completion));
    }
    void setNewUsernameAndPassword(const std::string& oldUsername,
                                   HDAPICompletionHandler completion) override {
        real->setNewUsernameAndPassword(oldUsername, std::move(completion));
    }
    void precheck(const User& user, HDAPICompletionHandler completion) override {
        real->precheck(user, std::move(completion));
    }
    void fetchMobileState(const std::optional<std::string>& token,
                          HDAPICompletionHandler completion) override {
        real->fetchMobileState(token, std::move(completion));
    }
    void submitSurvey(const std::optional<std::string>& token, const std::vector<nlohmann::json>& data,
                      HDAPICompletionHandler completion) override {
        real->submitSurvey(token, data, std::move(completion));
    }
    void fetchBudget(const std::optional<std::string>& token, HDAPICompletionHandler completion) override {
        real->fetchBudget(token, std::move(completion));
    }
    void submitBudget(const std::optional<std::string>& token, const Budget& data,
                      HDAPICompletionHandler completion) override {
        real->submitBudget(token, data, std::move(completion));
    }

    std::shared_ptr<HDAPIHandler> real = HDAPIHandler::sharedInstance();
    int answers = 0;  // main queue only
};

class TermsServiceTest : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        service->registerDelegate(delegate);
        service->registerAPIDelegate(backend);
    }

    // Runs the main queue until the backend has answered `count` times in all.
    void awaitAnswers(int count) {
        ASSERT_TRUE(queue().runUntil([&] { return backend->answers >= count; }, 60.0))
            << "the backend did not answer";
    }

    std::shared_ptr<TermsServiceImpl> service = TermsServiceImpl::sharedInstance();
    std::shared_ptr<RecordingTermsDelegate> delegate = std::make_shared<RecordingTermsDelegate>();
    std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();
};

constexpr const char* kTerms = "<html><body><h1>Terms of Service</h1><p>Caf\xc3\xa9 rules.</p></body></html>";

TEST_F(TermsServiceTest, FetchesOnceThenAnswersFromMemoryBeforeReturning) {
    server.respond("GET", "/v1/terms", ScriptedResponse(200, {{"Content-Type", "text/html"}}, kTerms));

    service->getCurrentTerms();
    EXPECT_TRUE(delegate->texts.empty()) << "the first text comes with the answer";
    awaitAnswers(1);
    ASSERT_EQ(delegate->texts, std::vector<std::string>{kTerms});
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].query, "deviceType=ios");

    service->getCurrentTerms();
    EXPECT_EQ(delegate->texts, (std::vector<std::string>{kTerms, kTerms}));
    queue().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.requestCount(), 1u);
}

// The answer to the first request, and what the delegate receives from it: a text, or the failure
// it is told of. In every case nothing usable is kept, so the next call asks the backend again.
struct UnkeptAnswer {
    const char* name;
    ScriptedResponse answer;
    std::vector<std::string> delivered;
    std::vector<TermsFailure> failures;
};

void PrintTo(const UnkeptAnswer& answer, std::ostream* os) {
    *os << answer.name;
}

class TermsServiceUnkeptAnswerTest : public TermsServiceTest,
                                     public ::testing::WithParamInterface<UnkeptAnswer> {};

TEST_P(TermsServiceUnkeptAnswerTest, IsNotKeptAndTheNextCallAsksAgain) {
    server.enqueue(GetParam().answer);
    server.enqueue(ScriptedResponse(200, {}, kTerms));

    service->getCurrentTerms();
    awaitAnswers(1);
    EXPECT_EQ(delegate->texts, GetParam().delivered);
    EXPECT_EQ(delegate->failures, GetParam().failures);

    service->getCurrentTerms();
    awaitAnswers(2);
    EXPECT_EQ(delegate->failures, GetParam().failures) << "the answer that came is no failure";
    EXPECT_EQ(server.requestCount(), 2u);
    auto expected = GetParam().delivered;
    expected.push_back(kTerms);
    EXPECT_EQ(delegate->texts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TermsServiceUnkeptAnswerTest,
    ::testing::Values(
        // An empty text is still the backend's answer: delivered, but it counts as nothing known.
        UnkeptAnswer{"EmptyBody", ScriptedResponse(200), {""}, {}},
        // Error pages are not the terms and must not stick for the rest of the process.
        UnkeptAnswer{"ServerErrorWithBody", ScriptedResponse(500, {}, "<h1>Internal Server Error</h1>"), {},
                     {TermsFailure::refused}},
        UnkeptAnswer{"NotFound", ScriptedResponse(404, {}, "no such page"), {}, {TermsFailure::refused}},
        UnkeptAnswer{"NotUTF8", ScriptedResponse(200, {}, "<p>\xff\xfe broken</p>"), {}, {TermsFailure::refused}},
        // No answer at all: the backend is out of reach, which the screen says differently.
        UnkeptAnswer{"NoAnswer", ScriptedResponse::closeWithoutAnswer(), {}, {TermsFailure::unreachable}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TermsServiceTest, TheTextGoesToTheDelegateRegisteredWhenItIsPublished) {
    server.respond("GET", "/v1/terms", ScriptedResponse(200, {}, kTerms));
    auto second = std::make_shared<RecordingTermsDelegate>();

    service->getCurrentTerms();
    service->registerDelegate(second);  // before the answer arrives
    awaitAnswers(1);
    EXPECT_TRUE(delegate->texts.empty());
    EXPECT_EQ(second->texts, std::vector<std::string>{kTerms});

    // A screen that registers after the text arrived gets it from memory.
    auto third = std::make_shared<RecordingTermsDelegate>();
    service->registerDelegate(third);
    service->getCurrentTerms();
    EXPECT_EQ(third->texts, std::vector<std::string>{kTerms});
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
