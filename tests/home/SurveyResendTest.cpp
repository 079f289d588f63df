// The home start-up's re-send of survey answers whose submission failed earlier.

#include <gtest/gtest.h>

#include <ostream>

#include "HomeFixture.h"
#include "identity/UserHomeServiceImpl.h"
#include "survey/KeptSurveyAnswers.h"
#include "survey/SurveyResults.h"
#include "survey/SurveyServiceImpl.h"

namespace hometest {
namespace {

struct ResendCase {
    const char* name;
    std::optional<std::string> keptFor;  // whose answers wait under "surveyresults"
    int status;                          // the backend's answer to the re-send
    std::size_t sent;
    std::vector<std::string> events;
    bool keptAfter;
};
void PrintTo(const ResendCase& c, std::ostream* os) {
    *os << c.name;
}

class SurveyResendTest : public HomeTest, public ::testing::WithParamInterface<ResendCase> {};

std::vector<std::string> surveyEvents(const std::vector<std::string>& all) {
    std::vector<std::string> found;
    for (const auto& name : all) {
        if (name.rfind("survey_submission_", 0) == 0) found.push_back(name);
    }
    return found;
}

TEST_P(SurveyResendTest, ResendsOnlyTheSignedInUsersAnswers) {
    const auto& c = GetParam();
    const SurveyResults answers(c.keptFor.value_or(""), "Yes", "Debt", "", "", "", "");
    if (c.keptFor) defaults->set("surveyresults", answers.archivedData());
    server.respond("POST", kSurveyPath, ScriptedResponse::json(c.status, "{}"));

    arriveHome();
    if (c.sent > 0) {
        ASSERT_TRUE(settle([&] { return !surveyEvents(events()).empty(); }));
    }
    idle(0.5);

    const auto sent = backendRequests("POST", kSurveyPath);
    ASSERT_EQ(sent.size(), c.sent);
    if (!sent.empty()) {
        EXPECT_EQ(sent[0].header("Authorization"), token);
    }
    EXPECT_EQ(surveyEvents(events()), c.events);
    const auto kept = defaults->data("surveyresults");
    ASSERT_EQ(kept.has_value(), c.keptAfter);
    if (kept) {
        auto record = SurveyResults::unarchived(*kept);
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, answers) << "the same answers are kept for the next start-up";
    }
    EXPECT_EQ(SurveyServiceImpl::sharedInstance()->getSurveyResults(), nullptr)
        << "a re-send leaves the survey's own record alone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurveyResendTest,
    ::testing::Values(ResendCase{"nothingKept", std::nullopt, 200, 0, {}, false},
                      ResendCase{"acceptedIsRemoved", std::string(kUser), 200, 1, {"survey_submission_successful"}, false},
                      ResendCase{"refusedIsKeptAgain", std::string(kUser), 500, 1, {"survey_submission_failed"}, true},
                      ResendCase{"anotherUsersAnswersWaitForThem", std::string("5559990000"), 200, 0, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers given part-way belong to a survey not finished: home never sends them (a skip may yet drop
// them), only a finished survey whose send failed.
TEST_F(HomeTest, AnswersGivenPartWayAreNotSent) {
    const SurveyResults finished(kUser, "", "", "", "", "", "SKIPPED");
    for (const bool finishedKept : {false, true}) {
        SCOPED_TRACE(finishedKept ? "beside a finished survey" : "alone");
        defaults->removeObject("surveyresults");
        if (finishedKept) KeptSurveyAnswers::keep(finished);
        KeptSurveyAnswers::answered(kUser, 1, "$136,000");
        server.respond("POST", kSurveyPath, ScriptedResponse::json(500, "{}"));
        const auto before = backendRequests("POST", kSurveyPath).size();

        if (finishedKept) {
            routeHomeAgain();
            ASSERT_TRUE(settle([&] { return backendRequests("POST", kSurveyPath).size() > before; }));
        } else {
            arriveHome();
        }
        idle(0.5);

        const auto sent = backendRequests("POST", kSurveyPath);
        ASSERT_EQ(sent.size() - before, finishedKept ? 1u : 0u);
        for (std::size_t i = before; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].body.find("$136,000"), std::string::npos);
    }
}

// Whatever ends the session (the home screen's sign-out, or a session the pool refused, which signs
// out through the same service), the answers the person gave part-way leave the machine with the
// rest of their defaults. A finished survey whose send failed stays for that person alone.
struct SignOutCase {
    const char* name;
    bool finishedKept;
    bool byHome;  // else as the launch does for a session the pool refused
};
void PrintTo(const SignOutCase& c, std::ostream* os) {
    *os << c.name;
}

class SurveySignOutTest : public HomeTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SurveySignOutTest, ForgetsAnswersGivenPartWay) {
    const auto& c = GetParam();
    const SurveyResults finished(kUser, "$1,000", "Debt", "", "", "", "");
    if (c.finishedKept) KeptSurveyAnswers::keep(finished);
    server.respond("POST", kSurveyPath, ScriptedResponse::json(500, "{}"));
    arriveHome();
    idle(0.5);
    KeptSurveyAnswers::answered(kUser, 1, "$136,000");
    KeptSurveyAnswers::answered(kUser, 2, "Student loan; ");

    if (c.byHome) {
        home()->signOut();
    } else {
        UserHomeServiceImpl::sharedInstance()->signOut();
    }
    idle(0.5);

    const auto kept = defaults->data("surveyresults");
    ASSERT_EQ(kept.has_value(), c.finishedKept);
    if (kept) {
        const auto record = SurveyResults::unarchived(*kept);
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, finished) << "the finished survey, and nothing given part-way";
    }
    EXPECT_FALSE(defaults->object("surveyinprogress"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SurveySignOutTest,
                         ::testing::Values(SignOutCase{"homeSignOut", false, true},
                                           SignOutCase{"homeSignOutBesideAFinishedSurvey", true, true},
                                           SignOutCase{"refusedSessionBesideAFinishedSurvey", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hometest
