// Faults on the roads of a signed-in person, as one table: the onboarding survey and the monthly
// check-in sent, the home screen's start-up (its push-id upload, the re-send of kept survey answers
// and the page load), the Financial Snapshot's load and its submission. Each road is walked with
// everything working up to its last step; then the backend goes down, too slow for its timeout,
// answers garbage or 401, or the user pool (which the identity-token read asks for a fresh token
// once the hour of the last one is over) goes down, too slow or answers garbage. Whatever the fault,
// the road must come to rest where the person can see it (the home stack, the screen's failure
// toast), with no progress alert left up, and what the person entered must not be lost: survey
// answers wait for a re-send, budget amounts for the next visit.
//
// The backend here is strict, as the real one is: a request without the signed-in person's token
// is answered 401.
//
// A new road is a Road value and a walk in walkRoad() that checks its own end; every fault then
// applies to it. The table lives with the snapshot's tests, whose executable reaches every screen
// these roads pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BudgetAppFixture.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UserInput.h"
#include "snapshot/BudgetServiceImpl.h"
#include "support/FaultInjection.h"
#include "platform/uikit/UIAlertController.h"
#include "survey/AbstractQuestionViewController.h"
#include "survey/Question0ViewController.h"
#include "survey/Question1ViewController.h"
#include "survey/Question6MonthlyViewController.h"
#include "survey/SurveyResults.h"
#include "survey/SurveyStoryboard.h"

namespace {

using hometest::json;
using hometest::kLoginPath;
using hometest::kStatePath;
using hometest::kSurveyPath;
using hometest::kUser;
using snapshottest::kBudgetRoadPath;
using testsupport::Fault;
using testsupport::ScriptedResponse;
using uikit::UserInput;

constexpr const char* kKeptAnswersKey = "surveyresults";

// How long the identity-token read waits for a pool that does not answer, in these tests.
constexpr double kTokenWait = 0.5;

enum class Road { onboardingSurvey, checkIn, homeStartUp, budgetFetch, budgetSubmit };

const char* nameOf(Road road) {
    switch (road) {
        case Road::onboardingSurvey:
            return "onboardingSurvey";
        case Road::checkIn:
            return "checkIn";
        case Road::homeStartUp:
            return "homeStartUp";
        case Road::budgetFetch:
            return "budgetFetch";
        case Road::budgetSubmit:
            return "budgetSubmit";
    }
    return "?";
}

// Two budget lines without amounts yet.
const json kFaultQuestionnaire = {
    {"questions",
     {{{"name", "Income"}, {"description", "Your <b>monthly</b> pay"}, {"id", "q1"}},
      {{"name", "Rent"}, {"description", "What you pay each month"}, {"id", "q2"}}}}};

using Row = std::tuple<Road, Fault>;

class SignedInFaultScenarioTest : public snapshottest::BudgetAppTest, public ::testing::WithParamInterface<Row> {
  protected:
    Road road() const { return std::get<0>(GetParam()); }
    Fault fault() const { return std::get<1>(GetParam()); }
    bool poolFault() const {
        return fault() == Fault::poolDown || fault() == Fault::poolTooSlow || fault() == Fault::poolGarbage;
    }
    // A garbled answer with status 200 is still the backend's acceptance of what was sent.
    bool acceptedAllTheSame() const { return fault() == Fault::backendGarbage; }

    void SetUp() override {
        BudgetAppTest::SetUp();
        SurveyStoryboard::registerScenes();
        foundation::URLSession::setTimeoutCapForTesting(testsupport::kFaultTimeout);
        // The pool's clock, which a pool fault moves past the identity token's hour.
        ShellLaunch::setServiceConfigurationAdjuster([transport = transport, ahead = clockAhead_](
                                                         userpool::ServiceConfiguration& c) {
            c.setEndpoint("https://pool.example.test/");
            c.setTransport(transport);
            c.setClock([ahead] { return std::chrono::system_clock::now() + std::chrono::hours(ahead->load()); });
        });
        const auto state = road() == Road::onboardingSurvey ? json{{"survey", {{"type", "onboarding"}, {"questionIds", {Config::SURVEY_Q1()}}}}}
                           : road() == Road::checkIn      ? json{{"survey", {{"type", "checkin"}, {"questionIds", {Config::SURVEY_Q6()}}}}}
                                                          : json{{"survey", {{"type", "none"}, {"questionIds", json::array()}}}};
        serve("GET", kStatePath, ScriptedResponse::json(200, state.dump()));
        serve("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
        serve("PUT", kLoginPath, ScriptedResponse::json(200, "{}"));
        serve("GET", kBudgetRoadPath, ScriptedResponse::json(200, kFaultQuestionnaire.dump()));
        serve("POST", kBudgetRoadPath, ScriptedResponse::json(200, "{}"));
    }
    void TearDown() override {
        foundation::URLSession::setTimeoutCapForTesting(0);
        BudgetAppTest::TearDown();
    }

    // The backend's route: the good answer until the fault strikes, and then the fault's; without
    // the signed-in person's token, 401.
    void serve(const std::string& method, const std::string& path, ScriptedResponse good) {
        server.handle(method, path,
                      [good, fault = fault(), broken = broken_, token = token](const testsupport::RecordedRequest& r) {
                          if (broken->load()) {
                              if (auto bad = testsupport::faultyBackendAnswer(fault, good)) return *bad;
                          }
                          if (r.header("Authorization") != token)
                              return ScriptedResponse::json(401, R"({"message":"Unauthorized"})");
                          return good;
                      });
    }

    // The fault strikes. A pool fault comes with the identity token's hour over, so the next token
    // read asks the pool for a fresh one; a pool too slow never answers, and the read gives up.
    void breakThings() {
        requestsBeforeTheFault_ = server.requestCount();
        broken_->store(true);
        if (!poolFault()) return;
        *clockAhead_ = 2;
        if (fault() == Fault::poolTooSlow) {
            // The service exists by now: made before the launch registers the pool, it would hold none.
            UserHomeServiceImpl::sharedInstance()->setTokenWaitForTesting(kTokenWait);
        } else {
            testsupport::injectPoolFault(*transport, fault(), {"InitiateAuth", "GetUser"});
        }
    }

    // The launch of the signed-in person, resting on `stack`.
    void launchOn(const std::string& stack) {
        seedSession(token);
        uikit::UIApplication::shared()->launch(delegate);
        queue().advance(AppDelegate::kLaunchWaitSeconds);
        ASSERT_TRUE(settlesOn(stack)) << "shown: " << shownStack();
    }

    template <class T>
    std::shared_ptr<T> waitFor() {
        std::shared_ptr<T> screen;
        EXPECT_TRUE(settle([&] {
            screen = top<T>();
            return screen && screen->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
        })) << "on " << shownStack();
        return screen;
    }

    bool logged(const std::string& event, std::size_t from) const {
        for (const auto& name : events(from)) {
            if (name == event) return true;
        }
        return false;
    }

    // The survey was sent: the person lands on the home stack, and the answers were either taken
    // by the backend or are kept for the home screen's re-send (which, the fault lasting, fails
    // again and keeps them once more).
    void landsHomeWithAnswersKept(const SurveyResults& answers, std::size_t mark) {
        // Answers the backend did not take: the survey says they are kept, and the person reads it.
        bool toldKept = false;
        ASSERT_TRUE(settle([&] {
            if (homeShown()) return true;
            auto current = stack();
            auto top = current ? current->topViewController() : nullptr;
            auto notice = top ? std::dynamic_pointer_cast<uikit::UIAlertController>(top->presentedViewController()) : nullptr;
            if (notice && notice->message() == AbstractQuestionViewController::kAnswersKeptMessage &&
                notice->appearanceState() == uikit::UIViewController::AppearanceState::appeared) {
                toldKept = true;
                UserInput::tapAlertAction(notice, AbstractQuestionViewController::kAnswersKeptDismissTitle);
            }
            return false;
        })) << "the survey never ended; shown: " << shownStack();
        if (acceptedAllTheSame()) {
            EXPECT_TRUE(logged("survey_successful", mark));
            EXPECT_FALSE(defaults->object(kKeptAnswersKey));
            EXPECT_FALSE(toldKept);
            return;
        }
        EXPECT_TRUE(toldKept) << "nothing said the answers are kept";
        EXPECT_TRUE(logged("survey_failed", mark));
        ASSERT_TRUE(settle([&] { return logged("survey_submission_failed", mark); }))
            << "the home screen did not try the kept answers again";
        keepsAnswers(answers);
    }
    void keepsAnswers(const SurveyResults& answers) {
        const auto data = defaults->data(kKeptAnswersKey);
        ASSERT_TRUE(data) << "the answers are lost";
        const auto kept = SurveyResults::unarchived(*data);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, answers);
    }

    void walkOnboardingSurvey() {
        launchOn(SurveyStoryboard::kSurveyNavController);
        auto intro = waitFor<Question0ViewController>();
        ASSERT_TRUE(intro);
        ASSERT_TRUE(UserInput::tap(intro->startButton()));
        auto amount = waitFor<Question1ViewController>();
        ASSERT_TRUE(amount);
        UserInput::slide(amount->slider(), 150);
        const auto mark = eventCount();
        breakThings();
        ASSERT_TRUE(UserInput::tap(amount->nextButton()));
        landsHomeWithAnswersKept(SurveyResults(kUser, "$150,000", "", "", "", "", ""), mark);
    }

    void walkCheckIn() {
        launchOn(SurveyStoryboard::kCheckInNavController);
        auto screen = waitFor<Question6MonthlyViewController>();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(UserInput::tap(screen->button(4)));
        const auto mark = eventCount();
        breakThings();
        ASSERT_TRUE(UserInput::tap(screen->doneButton()));
        landsHomeWithAnswersKept(SurveyResults(kUser, "", "", "", "", "", "Not so stressed"), mark);
    }

    // A later routing to the home stack (after a survey, say) with answers kept from a failed
    // submission and a device token to upload.
    void walkHomeStartUp() {
        arriveHome();
        const SurveyResults answers(kUser, "$20,000", "", "", "", "", "Very stressed");
        defaults->set(kKeptAnswersKey, answers.archivedData());
        RegisterServiceImpl::sharedInstance()->setDeviceToken("00ff10ab");
        const auto mark = eventCount();
        breakThings();
        routeHomeAgain();
        EXPECT_EQ(pages().back(), "feed") << "the web application's page was not asked for";
        ASSERT_TRUE(settle([&] {
            return logged("survey_submission_failed", mark) || logged("survey_submission_successful", mark);
        })) << "the kept answers' re-send never ended";
        if (acceptedAllTheSame()) {
            EXPECT_FALSE(defaults->object(kKeptAnswersKey));
        } else {
            keepsAnswers(answers);
        }
        EXPECT_TRUE(homeShown());
    }

    void walkBudgetFetch() {
        arriveHome();
        breakThings();
        auto intro = budgetTab();
        ASSERT_TRUE(intro);
        // The toast may already be gone; the start button now loads again.
        EXPECT_EQ(intro->retryFetch(), std::optional<bool>(true)) << "the failed load left no way to try again";
        EXPECT_TRUE(logged("budget_fetch_failed", 0));
        EXPECT_EQ(BudgetServiceImpl::sharedInstance()->getCount(), 0);
    }

    void walkBudgetSubmit() {
        arriveHome();
        auto intro = budgetTab();
        ASSERT_TRUE(intro);
        answerEveryPage(intro, {"3200", "1100"}, [&] { breakThings(); });
        auto editor = top<BudgetCheckupViewController>();
        ASSERT_TRUE(editor);
        std::string toast;
        ASSERT_TRUE(settle([&] {
            if (auto text = toastText(editor); !text.empty()) toast = text;
            auto current = stack();
            return !toast.empty() && current && current->viewControllers().size() == 1 && homeShown();
        })) << "the submission never came to rest; toast: " << toast;
        auto service = BudgetServiceImpl::sharedInstance();
        if (acceptedAllTheSame()) {
            EXPECT_EQ(toast, BudgetCheckupViewController::kSuccessMessage);
            ASSERT_EQ(submissions().size(), 1u);
            EXPECT_EQ(submissions()[0]["questions"][1]["value"], 1100);
            return;
        }
        EXPECT_EQ(toast, BudgetCheckupViewController::kFailureMessage);
        ASSERT_EQ(service->getCount(), 2) << "the amounts are lost";
        EXPECT_EQ(service->getQuestion(0).value, 3200);
        EXPECT_EQ(service->getQuestion(1).value, 1100);
    }

    void walkRoad() {
        switch (road()) {
            case Road::onboardingSurvey:
                return walkOnboardingSurvey();
            case Road::checkIn:
                return walkCheckIn();
            case Road::homeStartUp:
                return walkHomeStartUp();
            case Road::budgetFetch:
                return walkBudgetFetch();
            case Road::budgetSubmit:
                return walkBudgetSubmit();
        }
    }

    // The fault struck: the road asked the broken side.
    void faultStruck() const {
        if (poolFault()) {
            EXPECT_FALSE(transport->calls("InitiateAuth").empty()) << "no fresh token was asked for";
        } else {
            EXPECT_GT(server.requestCount(), requestsBeforeTheFault_) << "the backend was not asked";
        }
    }

  private:
    std::size_t requestsBeforeTheFault_ = 0;
    std::shared_ptr<std::atomic<bool>> broken_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> clockAhead_ = std::make_shared<std::atomic<int>>(0);
};

TEST_P(SignedInFaultScenarioTest, EndsVisiblyWithNothingEnteredLost) {
    walkRoad();
    if (HasFatalFailure()) return;
    faultStruck();
    idle();
    EXPECT_FALSE(alertUp()) << "a progress alert was left up";
    EXPECT_TRUE(homeShown() || top<BudgetIntroViewController>()) << "the road moved on by itself: " << shownStack();
}

INSTANTIATE_TEST_SUITE_P(Roads, SignedInFaultScenarioTest,
                         ::testing::Combine(::testing::Values(Road::onboardingSurvey, Road::checkIn, Road::homeStartUp,
                                                              Road::budgetFetch, Road::budgetSubmit),
                                            ::testing::ValuesIn(testsupport::kEveryFault)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    testsupport::nameOf(std::get<1>(info.param));
                         });

}  // namespace
