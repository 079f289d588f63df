#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <jwt/jwt.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "home/HomeStoryboard.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/ShellStoryboard.h"
#include "signin/SignInStoryboard.h"
#include "signin/SignInViewController.h"
#include "support/AppLaunchFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace signintest {

using nlohmann::json;
using userpooltest::FakeTransport;

inline constexpr const char* kUser = "5551230001";
inline constexpr const char* kTypedPhone = "5551230001";
inline constexpr const char* kShownPhone = "+1 (555) 123-0001";
inline constexpr const char* kStatePath = "/v1/client/mobilestate";

// An identity token as the pool issues them; nobody checks its signature.
inline std::string idToken(const std::string& username) {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username)
        .add_claim("custom:fetchState", "0")
        .add_claim("token_use", "id")
        .add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1));
    return token.signature();
}

// The application as it runs: the shell's launch with this subsystem's scenes, a user pool on a fake
// transport that says yes to everything unless a test scripts otherwise, the backend played by a
// test HTTP server, in-memory defaults and the manual clock. Launched, it rests on the welcome stack.
// A request for a sign-in code (ForgotPassword) is held until the test answers it, and the backend
// answers only what the test scripts.
class SignInScreensTest : public testsupport::AppLaunchTest {
  protected:
    void SetUp() override {
        AppLaunchTest::SetUp();
        SignInStoryboard::registerScenes();
        // The real home stack; small stand-ins for the survey's stacks.
        HomeStoryboard::registerScenes();
        registerStandInStacks({"SurveyNavController", "CheckInNavController"});
        transport->on("ConfirmForgotPassword", [](const json&) { return FakeTransport::ok(); });
        transport->on("ConfirmSignUp", [](const json&) { return FakeTransport::ok(); });
        transport->on("ResendConfirmationCode", [](const json&) {
            return FakeTransport::ok({{"CodeDeliveryDetails", {{"Destination", "+*******0001"}}}});
        });
        transport->on("InitiateAuth", [](const json& body) {
            return FakeTransport::ok({{"AuthenticationResult",
                                       {{"IdToken", idToken(body.at("AuthParameters").value("USERNAME", ""))},
                                        {"AccessToken", "access-1"},
                                        {"RefreshToken", "refresh-1"},
                                        {"ExpiresIn", 3600}}},
                                      {"ChallengeParameters", json::object()}});
        });
    }

    // Launches and waits for the welcome stack.
    void launch() {
        AppLaunchTest::launch();
        ASSERT_TRUE(settlesOn("WelcomeNavController"));
        launched_ = true;
    }

    template <class T>
    std::shared_ptr<T> top() const {
        auto current = stack();
        return current ? std::dynamic_pointer_cast<T>(current->topViewController()) : nullptr;
    }

    // The launched app on the sign-in stack, its screen shown.
    std::shared_ptr<SignInViewController> showSignIn() {
        if (!launched_) launch();
        root()->showViewController("SignInNavController");
        EXPECT_TRUE(settlesOn("SignInNavController"));
        return top<SignInViewController>();
    }

    static FakeTransport::Response codeSent() {
        return FakeTransport::ok({{"CodeDeliveryDetails",
                                   {{"Destination", "+*******0001"},
                                    {"DeliveryMedium", "SMS"},
                                    {"AttributeName", "phone_number"}}}});
    }

    static std::shared_ptr<uikit::UIAlertController> alertOn(const uikit::UIViewController& screen) {
        return std::dynamic_pointer_cast<uikit::UIAlertController>(screen.presentedViewController());
    }

    // This subsystem's events, in order, without the build's prefix (launch and home events left out).
    static std::vector<std::string> events() {
        std::vector<std::string> names;
        for (auto& name : AppLaunchTest::events()) {
            if (name == "fetch_survey_status" || name == "fetch_mobile_state" ||
                name == "save_mobile_state" || name == "mobile_state_cached" || name == "survey_completed" ||
                name == "welcome_click_freshlogin" || name == "home_tab_click")
                continue;
            names.push_back(std::move(name));
        }
        return names;
    }
    static std::optional<nlohmann::json> parametersOf(const std::string& bareName) {
        for (const auto& event : appplatform::Analytics::shared()->events()) {
            if (event.name == Config::EnvironmentPrefix() + bareName) return event.parameters;
        }
        return std::nullopt;
    }

  private:
    bool launched_ = false;
};

}  // namespace signintest
