// Whole survey roads from the launch of a signed-in user: the mobile state routes to the survey,
// the person answers, skips or closes through the screens' controls, the backend answers, and the
// person lands on the home stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SurveyAppFixture.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UserInput.h"
#include "shell/MobileStateServiceImpl.h"
#include "survey/Question0ViewController.h"
#include "survey/Question1ViewController.h"
#include "survey/Question2ViewController.h"
#include "survey/Question4ViewController.h"
#include "survey/Question5ViewController.h"
#include "survey/Question6MonthlyViewController.h"
#include "survey/Question6ViewController.h"
#include "survey/SurveyServiceImpl.h"

namespace {

using namespace surveytest;
using testsupport::ScriptedResponse;
using uikit::UserInput;

class SurveyScenarioTest : public SurveyAppTest {
  protected:
    // Presses whatever confirms the screen on top (start, next or done), leaving its answer as is;
    // answers the scene it was on.
    std::string confirmTop() {
        auto top = stack()->topViewController();
        const auto scene = top->sceneIdentifier().value_or("?");
        std::shared_ptr<uikit::UIView> button;
        if (auto s = std::dynamic_pointer_cast<Question0ViewController>(top)) button = s->startButton();
        if (auto s = std::dynamic_pointer_cast<Question1ViewController>(top)) button = s->nextButton();
        if (auto s = std::dynamic_pointer_cast<Question2ViewController>(top)) button = s->nextButton();
        if (auto s = std::dynamic_pointer_cast<Question4ViewController>(top)) button = s->doneButton();
        if (auto s = std::dynamic_pointer_cast<Question5ViewController>(top)) button = s->nextButton();
        EXPECT_TRUE(UserInput::tap(button)) << scene;
        return scene;
    }
    // After the survey was sent: the alert came and went and the home stack is shown.
    bool landsHome() { return settlesOn(kHomeStack); }
    std::shared_ptr<uikit::UIAlertController> alertOn(const uikit::UIViewController& screen) const {
        return std::dynamic_pointer_cast<uikit::UIAlertController>(screen.presentedViewController());
    }
    // After a submission the backend did not take: the screen says what became of the answers
    // (by default, that they are kept), and the person goes home once they have read it.
    bool toldAnswersKeptThenLandsHome(const uikit::UIViewController& screen,
                                      const char* message = AbstractQuestionViewController::kAnswersKeptMessage) {
        std::shared_ptr<uikit::UIAlertController> notice;
        if (!settle([&] {
                notice = alertOn(screen);
                return notice && notice->message() == message &&
                       notice->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
            })) {
            ADD_FAILURE() << "no word \"" << message << "\" on the screen";
            return false;
        }
        idle(2);
        EXPECT_NE(shownStack(), kHomeStack) << "left before the person read it";
        return UserInput::tapAlertAction(notice, AbstractQuestionViewController::kAnswersKeptDismissTitle) &&
               landsHome();
    }
    // A finished survey waiting to be sent, and the answers given part-way.
    std::shared_ptr<SurveyResults> kept(const char* key = "surveyresults") const {
        auto data = defaults->data(key);
        return data ? SurveyResults::unarchived(*data) : nullptr;
    }
    std::shared_ptr<SurveyResults> partWay() const { return kept("surveyinprogress"); }
    // Routes once, from the cached state (`type` empty) or from the backend's answer; true once the
    // routing has decided on `stack`.
    bool routesTo(const char* type, const std::vector<std::string>& ids, const std::string& stack) {
        if (*type) {
            server.reset();  // this answer only, not after the earlier ones
            server.respond("GET", kStatePath, ScriptedResponse::json(200, mobileState(type, ids).dump()));
        }
        auto routing = MobileStateServiceImpl::sharedInstance();
        const auto decided = events().size();
        routing->fetchSurveyStatus(token, *type ? "1" : "");
        // The routing's last word: "mobile_state_cached" or "save_mobile_state" logged, then the route.
        const bool answered = settle([&] {
            const auto all = events(decided);
            return std::find(all.begin(), all.end(), *type ? "save_mobile_state" : "mobile_state_cached") != all.end();
        });
        idle();
        EXPECT_TRUE(answered);
        return routing->getNavigationController() == stack;
    }
    // One routing and the stack it must lead to.
    struct Route {
        const char* name;
        const char* type;  // empty: from the cached state
        std::vector<std::string> ids;
        const char* routedTo;
    };
    void expectRoutes(const std::vector<Route>& routes) {
        for (const auto& route : routes) {
            SCOPED_TRACE(route.name);
            EXPECT_TRUE(routesTo(route.type, route.ids, route.routedTo))
                << MobileStateServiceImpl::sharedInstance()->getNavigationController();
        }
    }
};

struct Walk {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> screens;  // visited, confirmed without an answer
    std::vector<json> sent;  // the one request body
};
void PrintTo(const Walk& walk, std::ostream* os) {
    *os << walk.name;
}

class QuestionOrderTest : public SurveyScenarioTest, public ::testing::WithParamInterface<Walk> {};

// The intro and every question go on to the first later question the mobile state lists; the
// loan-types question without a loan passes over the debt question; the last answered ends it.
TEST_P(QuestionOrderTest, ScreensFollowTheListedQuestions) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding(GetParam().ids);
    std::vector<std::string> visited;
    while (shownStack() == SurveyStoryboard::kSurveyNavController && visited.size() < 10) {
        auto top = stack()->topViewController();
        if (!top || top->appearanceState() != uikit::UIViewController::AppearanceState::appeared ||
            top->presentedViewController()) {
            settle([] { return true; });
            continue;
        }
        const auto scene = confirmTop();
        visited.push_back(scene);
        settle([&] {
            auto now = stack() ? stack()->topViewController() : nullptr;
            return shownStack() != SurveyStoryboard::kSurveyNavController ||
                   (now && now->sceneIdentifier() != scene &&
                    now->appearanceState() == uikit::UIViewController::AppearanceState::appeared);
        });
    }
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(visited, GetParam().screens);
    EXPECT_EQ(surveyBodies(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, QuestionOrderTest,
    ::testing::Values(
        Walk{"SecondAndFifth",
             {Config::SURVEY_Q2(), Config::SURVEY_Q5()},
             {"Question0ViewController", "Question2ViewController", "Question5ViewController"},
             {json::array({answer(Config::SURVEY_Q3(), "$0"),
                           answer(Config::SURVEY_Q5(), "SKIPPED")})}},
        Walk{"AllSix",
             {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(), Config::SURVEY_Q4(),
              Config::SURVEY_Q5(), Config::SURVEY_Q6()},
             {"Question0ViewController", "Question1ViewController", "Question2ViewController",
              "Question4ViewController", "Question5ViewController", "Question6ViewController"},
             {json::array({answer(Config::SURVEY_Q1(), "SKIPPED"),
                           answer(Config::SURVEY_Q3(), "$0"),
                           answer(Config::SURVEY_Q4(), "SKIPPED"),
                           answer(Config::SURVEY_Q5(), "SKIPPED"),
                           answer(Config::SURVEY_Q6(), "SKIPPED")})}},
        // The credit question goes on to the fifth; the stress question always ends the survey.
        Walk{"FourthAndSixth",
             {Config::SURVEY_Q6(), Config::SURVEY_Q4()},
             {"Question0ViewController", "Question4ViewController", "Question6ViewController"},
             {json::array({answer(Config::SURVEY_Q4(), "SKIPPED"),
                           answer(Config::SURVEY_Q6(), "SKIPPED")})}},
        Walk{"NoneListed", {}, {"Question0ViewController"}, {json::array()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurveyScenarioTest, NewUserAnswersTheListedQuestionsAndLandsHome) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q2(), Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()});
    takeEvents();

    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->surveyResults()->username(), kUser);
    ASSERT_TRUE(UserInput::tap(intro->startButton()));
    auto loans = waitFor<Question2ViewController>();
    ASSERT_TRUE(loans);
    ASSERT_TRUE(UserInput::tap(loans->creditButton()));
    ASSERT_TRUE(UserInput::tap(loans->otherButton()));
    ASSERT_TRUE(UserInput::tap(loans->nextButton()));
    auto credit = waitFor<Question4ViewController>();
    ASSERT_TRUE(credit);
    ASSERT_TRUE(UserInput::tap(credit->button(3)));
    ASSERT_TRUE(UserInput::tap(credit->doneButton()));
    auto rating = waitFor<Question5ViewController>();
    ASSERT_TRUE(rating);
    ASSERT_TRUE(UserInput::tap(rating->button(4)));
    ASSERT_TRUE(UserInput::tap(rating->nextButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    ASSERT_TRUE(UserInput::tap(stress->button(2)));
    ASSERT_TRUE(UserInput::tap(stress->doneButton()));
    auto alert = alertOn(*stress);
    ASSERT_TRUE(alert) << "the progress alert is up while the answers go out";
    EXPECT_EQ(alert->message(), "Submitting...");

    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(stress->presentedViewController(), nullptr);
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q2(), "Credit card debt; Other"),
                                                              answer(Config::SURVEY_Q4(), "Fair - 620 - 679"),
                                                              answer(Config::SURVEY_Q5(), "4"),
                                                              answer(Config::SURVEY_Q6(), "Very stressed")})});
    EXPECT_EQ(server.requests().back().header("Authorization"), token);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"question2_submitted", "question_4_submitted",
                                                      "question_5_submitted", "question_6_submitted",
                                                      "survey_submitted", "survey_successful"}));
    EXPECT_FALSE(defaults->object("mobilestate")) << "the next routing asks the backend again";
    EXPECT_FALSE(defaults->object("surveyresults"));
}

TEST_F(SurveyScenarioTest, NewUserSkipsTheWholeSurveyFromTheIntro) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q3()});
    takeEvents();
    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    ASSERT_TRUE(UserInput::tap(intro->closeButton()));
    EXPECT_TRUE(alertOn(*intro));
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q1(), "SKIPPED"),
                                                              answer(Config::SURVEY_Q3(), "SKIPPED")})});
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"survey_skipped", "survey_successful"}));
}

// Escape on the intro is its Close: the whole survey is reported skipped.
TEST_F(SurveyScenarioTest, EscapeOnTheIntroSkipsTheWholeSurveyAsCloseDoes) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q1()});
    takeEvents();
    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    ASSERT_TRUE(settle([&] { return !uikit::isScreenTransitionRunning(); }));
    ASSERT_TRUE(uikit::UIFocus::escape());
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q1(), "SKIPPED")})});
    uikit::UIFocus::clear();
}

struct CheckIn {
    const char* name;
    int choice;          // 0: none
    bool closes;         // close instead of done
    const char* answer;  // sent under question 6
    std::vector<std::string> events;
};
void PrintTo(const CheckIn& c, std::ostream* os) {
    *os << c.name;
}

class CheckInTest : public SurveyScenarioTest, public ::testing::WithParamInterface<CheckIn> {};

TEST_P(CheckInTest, CheckInIsAnsweredOrClosedAndLandsHome) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchWith(mobileState("checkin", {Config::SURVEY_Q6()}), SurveyStoryboard::kCheckInNavController);
    takeEvents();
    auto screen = waitFor<Question6MonthlyViewController>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->surveyResults()->username(), kUser);
    if (GetParam().choice) {
        ASSERT_TRUE(UserInput::tap(screen->button(GetParam().choice)));
    }
    ASSERT_TRUE(UserInput::tap(GetParam().closes ? screen->closeButton() : screen->doneButton()));
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q6(), GetParam().answer)})});
    EXPECT_EQ(takeEvents(), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CheckInTest,
    ::testing::Values(
        CheckIn{"Answered", 4, false, "Not so stressed",
                {"question_6_submitted", "survey_submitted", "survey_successful"}},
        CheckIn{"DoneWithoutChoice", 0, false, "SKIPPED",
                {"question_6_skipped", "survey_submitted", "survey_successful"}},
        CheckIn{"ClosedAfterChoosing", 2, true, "SKIPPED",
                {"question_6_skipped", "survey_skipped", "survey_successful"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The answers wait under "surveyresults" for the home screen's re-send, for their own user only.
TEST_F(SurveyScenarioTest, FailedSubmissionKeepsTheAnswersForTheirUserOnly) {
    const ScriptedResponse failures[] = {ScriptedResponse::json(500, "{}"), ScriptedResponse::closeWithoutAnswer()};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.kind == ScriptedResponse::Kind::Respond ? "rejected" : "no answer");
        server.reset();
        server.respond("POST", kSurveyPath, failure);
        if (!stack() || shownStack() != SurveyStoryboard::kSurveyNavController) {
            if (!root()) {
                launchOnboarding({Config::SURVEY_Q1()});
            } else {
                defaults->set("mobilestate", foundation::KeyedArchiver::archivedDictionary(
                                                 mobileState("onboarding", {Config::SURVEY_Q1()})));
                root()->showViewController(SurveyStoryboard::kSurveyNavController);
                ASSERT_TRUE(settlesOn(SurveyStoryboard::kSurveyNavController));
            }
        }
        takeEvents();
        ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
        auto amount = waitFor<Question1ViewController>();
        ASSERT_TRUE(amount);
        UserInput::slide(amount->slider(), 150);
        ASSERT_TRUE(UserInput::tap(amount->nextButton()));
        ASSERT_TRUE(toldAnswersKeptThenLandsHome(*amount)) << "shown: " << shownStack();
        EXPECT_EQ(amount->presentedViewController(), nullptr) << "the alert came down";
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"question1_submitted", "survey_submitted", "survey_failed"}));
        auto record = kept();
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, SurveyResults(kUser, "$150,000", "", "", "", "", ""));
        EXPECT_TRUE(defaults->object("mobilestate")) << "a failure changes no routing";
    }

    auto service = SurveyServiceImpl::sharedInstance();
    EXPECT_TRUE(service->keptSurveyResults(kUser));
    // Signing out forgets the run in hand; the kept answers wait for their own person, and the next
    // person on the device is never handed them.
    UserHomeServiceImpl::sharedInstance()->signOut();
    EXPECT_EQ(service->getSurveyResults(), nullptr);
    EXPECT_TRUE(service->keptSurveyResults(kUser));
    EXPECT_EQ(service->keptSurveyResults("5559990000"), nullptr);
}

TEST_F(SurveyScenarioTest, KeptAnswersOfAnotherUserWaitForThemAndAreNotSent) {
    const SurveyResults theirs("5559990000", "$1,000", "", "", "", "", "");
    defaults->set("surveyresults", theirs.archivedData());
    launchOnboarding({Config::SURVEY_Q1()});
    auto service = SurveyServiceImpl::sharedInstance();
    EXPECT_EQ(service->keptSurveyResults(kUser), nullptr);
    ASSERT_TRUE(kept());
    EXPECT_EQ(*kept(), theirs);
    EXPECT_TRUE(surveyBodies().empty());
}

// Answers of an earlier run still wait for the backend: the new run's Done shows its progress alert
// all the same, sends once however often it is pressed meanwhile, and its success leaves the earlier
// run's answers waiting.
TEST_F(SurveyScenarioTest, DoneWhileAnswersWaitShowsTheAlertAndSendsOnce) {
    const SurveyResults earlier(kUser, "$1,000", "", "", "", "", "");
    defaults->set("surveyresults", earlier.archivedData());
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q6()});
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    ASSERT_TRUE(UserInput::tap(stress->button(2)));
    takeEvents();
    ASSERT_TRUE(UserInput::tap(stress->doneButton()));
    auto alert = alertOn(*stress);
    ASSERT_TRUE(alert) << "every submission shows its progress alert";
    EXPECT_EQ(alert->message(), "Submitting...");
    stress->doneButtonPressed(stress->doneButton().get());  // a second press while the answers are on their way

    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q6(), "Very stressed")})});
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"question_6_submitted", "survey_submitted", "survey_successful"}));
    ASSERT_TRUE(kept());
    EXPECT_EQ(*kept(), earlier) << "the earlier run's answers still wait";
}

// A new run is a new record: the check-in after the onboarding survey sends only its own answer.
TEST_F(SurveyScenarioTest, CheckInAfterTheOnboardingSurveySendsOnlyItsOwnAnswer) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q6()});
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 20);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    ASSERT_TRUE(UserInput::tap(stress->button(3)));
    ASSERT_TRUE(UserInput::tap(stress->doneButton()));
    ASSERT_TRUE(landsHome());

    // A "show-survey-checkin" push later leads the routing to the check-in.
    root()->showViewController(SurveyStoryboard::kCheckInNavController);
    auto checkIn = waitFor<Question6MonthlyViewController>();
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->answer(), std::nullopt) << "the onboarding's stress answer is not shown again";
    ASSERT_TRUE(UserInput::tap(checkIn->button(1)));
    ASSERT_TRUE(UserInput::tap(checkIn->doneButton()));
    ASSERT_TRUE(landsHome());
    const auto bodies = surveyBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], json::array({answer(Config::SURVEY_Q6(), "Extremely stressed")}));
}

// The push routing's one-shot flag keeps a stack in place; a finished survey still goes home.
TEST_F(SurveyScenarioTest, FinishedSurveyGoesHomeAlsoWithTheNotificationFlag) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q6()});
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    defaults->set("notification", true);
    ASSERT_TRUE(UserInput::tap(stress->doneButton()));
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_FALSE(defaults->object("notification")) << "the flag is spent";
}

// Back at the intro within one run, the answers given so far stay: the intro rejoins the run.
TEST_F(SurveyScenarioTest, GoingBackToTheIntroKeepsTheAnswersOfTheRun) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q6()});
    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    ASSERT_TRUE(UserInput::tap(intro->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 60);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    ASSERT_TRUE(UserInput::swipe(stress->view(), uikit::UISwipeGestureRecognizer::right));
    ASSERT_TRUE(waitFor<Question1ViewController>());
    ASSERT_TRUE(UserInput::swipe(amount->view(), uikit::UISwipeGestureRecognizer::right));
    ASSERT_EQ(waitFor<Question0ViewController>(), intro);

    ASSERT_TRUE(UserInput::tap(intro->startButton()));
    auto again = waitFor<Question1ViewController>();
    ASSERT_TRUE(again);
    EXPECT_NE(again, amount) << "a new screen, restored from the run's record";
    EXPECT_EQ(again->label()->text(), "$60,000");
    ASSERT_TRUE(UserInput::tap(again->nextButton()));
    auto last = waitFor<Question6ViewController>();
    ASSERT_TRUE(last);
    ASSERT_TRUE(UserInput::tap(last->doneButton()));
    ASSERT_TRUE(landsHome());
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q1(), "$60,000"),
                                                              answer(Config::SURVEY_Q6(), "SKIPPED")})});
}

// Answers the backend did not take wait on the device, and the person is not asked for them again:
// wherever the routing comes from, a survey whose every question the kept answers answer leads
// home, which sends them. A survey that asks anything else is asked; once the backend has the
// answers, so is the first one again.
TEST_F(SurveyScenarioTest, AnswersKeptWhileTheBackendIsDownAreNotAskedForAgain) {
    launchOnboarding({Config::SURVEY_Q1()});
    server.respond("POST", kSurveyPath, ScriptedResponse::closeWithoutAnswer());
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 90);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    ASSERT_TRUE(toldAnswersKeptThenLandsHome(*amount)) << "shown: " << shownStack();
    ASSERT_TRUE(kept());

    expectRoutes({
        {"cached onboarding", "", {}, kHomeStack},
        {"fetched onboarding", "onboarding", {Config::SURVEY_Q1()}, kHomeStack},
        // No screen asks a question the app does not know: the kept answers answer all it asks.
        {"onboarding listing an unknown id too", "onboarding", {Config::SURVEY_Q1(), "no-such-question"}, kHomeStack},
        {"onboarding asking more", "onboarding", {Config::SURVEY_Q1(), Config::SURVEY_Q6()},
         SurveyStoryboard::kSurveyNavController},
        {"check-in", "checkin", {Config::SURVEY_Q6()}, SurveyStoryboard::kCheckInNavController},
    });

    KeptSurveyAnswers::delivered(*kept());
    ASSERT_FALSE(kept());
    expectRoutes({{"once sent", "onboarding", {Config::SURVEY_Q1()}, SurveyStoryboard::kSurveyNavController}});
}

// The loans question passed with no box ticked (a person may have no loans) is answered like any
// other: when the survey's send fails, the routing leads home rather than asking the survey again,
// and home's re-send sends what the survey sent. Once the backend has them, the survey is asked.
TEST_F(SurveyScenarioTest, NoLoanTickedIsAnAnswerThatWaitsWithTheOthers) {
    const std::vector<std::string> ids = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3()};
    server.respond("POST", kSurveyPath, ScriptedResponse::json(500, "{}"));
    launchOnboarding(ids);
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 40);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    auto loans = waitFor<Question2ViewController>();
    ASSERT_TRUE(loans);
    ASSERT_TRUE(UserInput::tap(loans->nextButton()));
    ASSERT_TRUE(toldAnswersKeptThenLandsHome(*loans)) << "shown: " << shownStack();
    const json sent = json::array({answer(Config::SURVEY_Q1(), "$40,000"), answer(Config::SURVEY_Q3(), "$0")});
    EXPECT_EQ(surveyBodies(), std::vector<json>{sent});

    expectRoutes({
        {"cached onboarding", "", {}, kHomeStack},
        {"fetched onboarding", "onboarding", ids, kHomeStack},
    });

    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    std::optional<bool> accepted;
    ASSERT_TRUE(SurveyServiceImpl::sharedInstance()->resendKeptAnswers(kUser, token, [&](bool a) { accepted = a; }));
    ASSERT_TRUE(settle([&] { return accepted.has_value(); }));
    EXPECT_EQ(accepted, true);
    EXPECT_EQ(surveyBodies(), std::vector<json>{sent});
    EXPECT_FALSE(kept()) << "the backend has them all";
    expectRoutes({{"once sent", "onboarding", ids, SurveyStoryboard::kSurveyNavController}});
}

// A check-in the backend did not take waits on the device like the onboarding survey's answers, and
// the person is not asked it again: the check-in asks its one question whatever the state lists (a
// backend may list every survey question for it), and the kept answer answers it: home comes, and
// sends it.
TEST_F(SurveyScenarioTest, ACheckInTheBackendDidNotTakeIsNotAskedForAgain) {
    const std::vector<std::string> all = {Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q3(),
                                          Config::SURVEY_Q4(), Config::SURVEY_Q5(), Config::SURVEY_Q6()};
    server.respond("POST", kSurveyPath, ScriptedResponse::closeWithoutAnswer());
    launchWith(mobileState("checkin", all), SurveyStoryboard::kCheckInNavController);
    auto screen = waitFor<Question6MonthlyViewController>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(UserInput::tap(screen->button(2)));
    ASSERT_TRUE(UserInput::tap(screen->doneButton()));
    ASSERT_TRUE(toldAnswersKeptThenLandsHome(*screen)) << "shown: " << shownStack();
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->question(6), "Very stressed");

    expectRoutes({
        {"cached check-in listing every question", "", {}, kHomeStack},
        {"fetched check-in listing its question", "checkin", {Config::SURVEY_Q6()}, kHomeStack},
        {"fetched check-in listing every question", "checkin", all, kHomeStack},
        {"onboarding asking more", "onboarding", all, SurveyStoryboard::kSurveyNavController},
    });
}

// A push may drop the cached mobile state while the intro is shown: the skip then fails cleanly.
TEST_F(SurveyScenarioTest, SkipWithoutCachedStateSendsNothingAndGoesHome) {
    launchOnboarding({Config::SURVEY_Q1()});
    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    defaults->removeObject("mobilestate");
    takeEvents();
    ASSERT_TRUE(UserInput::tap(intro->closeButton()));
    ASSERT_TRUE(toldAnswersKeptThenLandsHome(*intro, AbstractQuestionViewController::kSkipNotSentMessage))
        << "shown: " << shownStack();
    EXPECT_TRUE(surveyBodies().empty());
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"survey_skipped", "survey_failed"}));
    EXPECT_FALSE(kept()) << "a skip leaves nothing to be sent later";
}

class FailedSkipTest : public SurveyScenarioTest, public ::testing::WithParamInterface<ScriptedResponse> {};

// A skip the backend does not take after answers were given part-way: the answers are dropped all the
// same, so the screen must not promise to send them later; it says the skip did not go through.
TEST_P(FailedSkipTest, SaysTheSkipWasNotSentAndKeepsNothing) {
    server.respond("POST", kSurveyPath, GetParam());
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q2()});
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 136);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    auto loans = waitFor<Question2ViewController>();
    ASSERT_TRUE(loans);
    ASSERT_TRUE(partWay());
    ASSERT_TRUE(UserInput::swipe(loans->view(), uikit::UISwipeGestureRecognizer::right));
    ASSERT_TRUE(waitFor<Question1ViewController>());
    ASSERT_TRUE(UserInput::swipe(amount->view(), uikit::UISwipeGestureRecognizer::right));
    auto intro = waitFor<Question0ViewController>();
    ASSERT_TRUE(intro);
    takeEvents();
    ASSERT_TRUE(UserInput::tap(intro->closeButton()));
    ASSERT_TRUE(toldAnswersKeptThenLandsHome(*intro, AbstractQuestionViewController::kSkipNotSentMessage))
        << "shown: " << shownStack();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"survey_skipped", "survey_failed"}));
    EXPECT_FALSE(kept()) << "a skip leaves nothing to be sent later";
    EXPECT_FALSE(partWay()) << "the skip ended the run";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedSkipTest,
                         ::testing::Values(ScriptedResponse::json(500, "{}"), ScriptedResponse::closeWithoutAnswer()),
                         [](const auto& info) {
                             return std::string(info.param.kind == ScriptedResponse::Kind::Respond ? "Rejected"
                                                                                                   : "NoAnswer");
                         });

// The program may end part-way (a desktop window is closed, not suspended): the answers given so far
// wait on the device, and the person's next start goes on with the first listed question after the
// last one answered, over the screens of the answered ones. Someone else starting on the device is
// not handed them.
TEST_F(SurveyScenarioTest, AnswersGivenPartWayAreTakenUpAtTheNextStartByTheirPersonOnly) {
    server.respond("POST", kSurveyPath, ScriptedResponse::json(200, "{}"));
    launchOnboarding({Config::SURVEY_Q1(), Config::SURVEY_Q2(), Config::SURVEY_Q6()});
    ASSERT_TRUE(UserInput::tap(waitFor<Question0ViewController>()->startButton()));
    auto amount = waitFor<Question1ViewController>();
    ASSERT_TRUE(amount);
    UserInput::slide(amount->slider(), 135);
    ASSERT_TRUE(UserInput::tap(amount->nextButton()));
    ASSERT_TRUE(waitFor<Question2ViewController>());
    const SurveyResults partWay(kUser, "$135,000", "", "", "", "", "");
    ASSERT_TRUE(this->partWay());
    EXPECT_EQ(*this->partWay(), partWay) << "kept as it was given, before any submission";
    EXPECT_FALSE(kept()) << "nothing waits to be sent";

    // The next start, as the routing opens the survey again; the answers as the first run left them.
    // The loans question gone past with no box ticked is answered: the run goes on after it.
    auto noLoans = partWay;
    noLoans.setAnswer(2, "");
    const struct {
        const char* name;
        SurveyResults waiting;
        std::vector<std::string> screens;
    } starts[] = {
        {"another person's answers", SurveyResults("5559990000", "$135,000", "", "", "", "", ""),
         {"Question0ViewController"}},
        {"their own, no loan ticked", noLoans,
         {"Question0ViewController", "Question1ViewController", "Question2ViewController", "Question6ViewController"}},
        {"their own", partWay, {"Question0ViewController", "Question1ViewController", "Question2ViewController"}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        root()->showViewController(kHomeStack);
        ASSERT_TRUE(landsHome());
        defaults->set("surveyinprogress", start.waiting.archivedData());
        root()->showViewController(SurveyStoryboard::kSurveyNavController);
        ASSERT_TRUE(settlesOn(SurveyStoryboard::kSurveyNavController));
        ASSERT_TRUE(settle([&] {
            auto top = stack()->topViewController();
            return top && top->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
        }));
        std::vector<std::string> screens;
        for (const auto& screen : stack()->viewControllers()) screens.push_back(screen->sceneIdentifier().value_or("?"));
        EXPECT_EQ(screens, start.screens);
    }

    auto loans = waitFor<Question2ViewController>();
    ASSERT_TRUE(loans);
    ASSERT_TRUE(UserInput::swipe(loans->view(), uikit::UISwipeGestureRecognizer::right));
    auto again = waitFor<Question1ViewController>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->label()->text(), "$135,000");
    ASSERT_TRUE(UserInput::tap(again->nextButton()));
    loans = waitFor<Question2ViewController>();
    ASSERT_TRUE(loans);
    ASSERT_TRUE(UserInput::tap(loans->creditButton()));
    ASSERT_TRUE(UserInput::tap(loans->otherButton()));
    ASSERT_TRUE(UserInput::tap(loans->nextButton()));
    auto stress = waitFor<Question6ViewController>();
    ASSERT_TRUE(stress);
    ASSERT_TRUE(UserInput::tap(stress->button(2)));
    ASSERT_TRUE(UserInput::tap(stress->doneButton()));
    ASSERT_TRUE(landsHome()) << "shown: " << shownStack();
    EXPECT_EQ(surveyBodies(), std::vector<json>{json::array({answer(Config::SURVEY_Q1(), "$135,000"),
                                                              answer(Config::SURVEY_Q2(), "Credit card debt; Other"),
                                                              answer(Config::SURVEY_Q6(), "Very stressed")})});
    EXPECT_FALSE(defaults->object("surveyresults")) << "the backend has them all";
    EXPECT_FALSE(defaults->object("surveyinprogress")) << "the run has ended";
}

}  // namespace
