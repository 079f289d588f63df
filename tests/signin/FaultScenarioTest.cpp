// Faults on the roads into the application, as one table: each road (the launch of a signed-in
// user, sign-in, registration) meets each fault of the backend (down, too slow for its timeout, answering
// garbage, answering 401) and of the user pool (down, too slow, answering garbage). Whatever the
// fault, the road must come to rest where the person can see it (a message, or the welcome stack),
// with no progress alert left up, and nothing the person typed may be lost.
//
// A new road is a FaultRoad value, a walk in walk() and its checks in keepsWhatWasEntered(); every fault
// then applies to it. The roads of a signed-in person (survey, home start-up, budget) have their
// table in tests/snapshot, whose tests reach every screen they pass.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "SignInRoadsFixture.h"
#include "platform/foundation/URLSession.h"
#include "signin/CreateAccountViewController.h"
#include "signin/SignInViewController.h"
#include "signin/VerifyPhoneViewController.h"
#include "support/FaultInjection.h"

namespace {

using signintest::FakeTransport;
using signintest::json;
using testsupport::Fault;
using testsupport::ScriptedResponse;

constexpr const char* kMember = "5551230001";
constexpr const char* kNewcomer = "5551234567";
constexpr const char* kCode = "135790";

enum class FaultRoad { launch, signIn, registration };

const char* nameOf(FaultRoad road) {
    switch (road) {
        case FaultRoad::launch:
            return "launch";
        case FaultRoad::signIn:
            return "signIn";
        case FaultRoad::registration:
            return "registration";
    }
    return "?";
}

using Row = std::tuple<FaultRoad, Fault>;

class FaultScenarioTest : public signintest::SignInRoadsTest, public ::testing::WithParamInterface<Row> {
  protected:
    FaultRoad road() const { return std::get<0>(GetParam()); }
    Fault fault() const { return std::get<1>(GetParam()); }

    // Before the launch: the road's starting point, a working backend and pool, then the fault.
    void choosePool() override {
        foundation::URLSession::setTimeoutCapForTesting(testsupport::kFaultTimeout);
        transport->on("ForgotPassword", [](const json&) { return codeSent(); });
        transport->on("SignUp", [](const json&) { return FakeTransport::ok({{"UserConfirmed", false}}); });
        transport->on("GetUser", [](const json&) {
            return FakeTransport::ok({{"Username", kMember}, {"UserAttributes", json::array()}});
        });
        if (road() == FaultRoad::launch) {
            // Signed in on an earlier run: the launch logs in behind the splash screen.
            userpool::SessionStore::forPath(userpool::SessionStore::defaultPath())
                ->setSession(Config::CognitoIdentityUserPoolAppClientId(), kMember,
                             {signintest::idToken(kMember), "access-1", "refresh-1",
                              std::chrono::system_clock::now() + std::chrono::hours(1)});
            rememberUser(kMember);
        } else if (road() == FaultRoad::signIn) {
            rememberUser(kMember);
        }
        const auto backend = backendAnswer();
        for (const char* path : {signintest::kStatePath, kPreCheckPath}) {
            server.handle(std::string(path) == kPreCheckPath ? "POST" : "GET", path,
                          [backend, path](const testsupport::RecordedRequest&) {
                              if (backend) return *backend;
                              return std::string(path) == kPreCheckPath
                                         ? ScriptedResponse(200)
                                         : ScriptedResponse::json(200, R"({"survey":{"type":"none"}})");
                          });
        }
        injectPoolFault();
    }
    void TearDown() override {
        foundation::URLSession::setTimeoutCapForTesting(0);
        SignInRoadsTest::TearDown();
    }

    // The backend's answer under this row's fault; nothing when the backend works.
    std::optional<ScriptedResponse> backendAnswer() const {
        return testsupport::faultyBackendAnswer(fault(),
                                                ScriptedResponse::json(200, R"({"survey":{"type":"none"}})"));
    }

    void injectPoolFault() {
        testsupport::injectPoolFault(*transport, fault(),
                                     {"GetUser", "InitiateAuth", "ForgotPassword", "ConfirmForgotPassword", "SignUp",
                                      "ConfirmSignUp"});
    }

    // Walks the road as far as it goes; answers the screen it rests on, null for the launch (which
    // rests on a stack) or when the road never came to rest.
    std::shared_ptr<uikit::UIViewController> walk() {
        switch (road()) {
            case FaultRoad::launch:
                return nullptr;  // the fixture's launch already walked it
            case FaultRoad::signIn:
                return walkSignIn(kMember, kCode);
            case FaultRoad::registration:
                return walkRegistration({}, kNewcomer, kCode);
        }
        return nullptr;
    }

    // What the person typed is still where they typed it.
    void keepsWhatWasEntered() {
        auto current = stack();
        ASSERT_NE(current, nullptr);
        for (const auto& screen : current->viewControllers()) {
            if (auto signIn = std::dynamic_pointer_cast<SignInViewController>(screen)) {
                EXPECT_EQ(signIn->phoneText()->text(), shownPhone);
            }
            if (auto form = std::dynamic_pointer_cast<CreateAccountViewController>(screen)) {
                EXPECT_EQ(form->firstnameText()->text(), "Ada");
                EXPECT_EQ(form->lastnameText()->text(), "Lovelace");
                EXPECT_EQ(form->emailText()->text(), "ada@example.com");
            }
            if (auto phone = std::dynamic_pointer_cast<VerifyPhoneViewController>(screen)) {
                EXPECT_EQ(phone->phoneText()->text(), shownPhone);
            }
        }
    }
};

TEST_P(FaultScenarioTest, EndsVisiblyWithNothingEnteredLost) {
    auto end = walk();
    if (road() == FaultRoad::launch) {
        // The splash gives way to the welcome stack, from where the person can go on.
        EXPECT_EQ(shownStack(), "WelcomeNavController");
    } else {
        ASSERT_NE(end, nullptr) << "the road never came to rest; shown: " << shownStack();
        EXPECT_FALSE(messageOn(*end).empty()) << "nothing says what went wrong";
    }
    idle();
    EXPECT_FALSE(alertUp(/*progressOnly=*/true)) << "a progress alert was left up";
    if (end) {
        EXPECT_EQ(top<uikit::UIViewController>(), end) << "the road moved on by itself";
    }
    keepsWhatWasEntered();
}

INSTANTIATE_TEST_SUITE_P(Roads, FaultScenarioTest,
                         ::testing::Combine(::testing::Values(FaultRoad::launch, FaultRoad::signIn, FaultRoad::registration),
                                            ::testing::ValuesIn(testsupport::kEveryFault)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    testsupport::nameOf(std::get<1>(info.param));
                         });

}  // namespace
