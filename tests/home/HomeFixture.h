#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <jwt/jwt.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "home/HomeStoryboard.h"
#include "home/UserHomeViewController.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UserInput.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/ShellStoryboard.h"
#include "support/AppLaunchFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace hometest {

using nlohmann::json;
using testsupport::ScriptedResponse;
using userpooltest::FakeTransport;

inline constexpr const char* kUser = "5551230001";
inline constexpr const char* kStatePath = "/v1/client/mobilestate";
inline constexpr const char* kLoginPath = "/v1/login";
inline constexpr const char* kSurveyPath = "/v1/client/surveys/onboarding";

// An identity token as the pool issues it, with the claims the home screen reads.
inline std::string idToken(const std::string& username = kUser, const std::string& guid = "guid-1") {
    jwt::jwt_object token{jwt::params::algorithm("HS256"), jwt::params::secret("test-signing-key")};
    token.add_claim("cognito:username", username)
        .add_claim("custom:guid", guid)
        .add_claim("custom:company", "acme")
        .add_claim("given_name", "ada")
        .add_claim("family_name", "lovelace")
        .add_claim("phone_number", "+15551230001")
        .add_claim("custom:fetchState", "0")
        .add_claim("token_use", "id")
        .add_claim("exp", std::chrono::system_clock::now() + std::chrono::hours(1));
    return token.signature();
}

// The application as it runs, with the home subsystem's scenes: the shell's launch, a user pool on
// a fake transport holding a signed-in user, the backend played by a test HTTP server, in-memory
// defaults and the manual clock. arriveHome() launches and rests on the real home screen.
class HomeTest : public testsupport::AppLaunchTest {
  protected:
    void SetUp() override {
        AppLaunchTest::SetUp();
        HomeStoryboard::registerScenes();
        registerStandInStacks({"SurveyNavController", "CheckInNavController", "SignInNavController"});
        // The Financial Snapshot's intro screen comes with its own subsystem.
        uikit::UIStoryboard::registerScene(
            "Main", HomeStoryboard::kBudgetIntroScene,
            [](uikit::UIStoryboard&) { return std::make_shared<uikit::UIViewController>(); },
            HomeStoryboard::kBudgetIntroScene);
        transport->on("GetUser", [](const json&) {
            return FakeTransport::ok({{"Username", kUser}, {"UserAttributes", json::array()}});
        });
        server.respond("GET", kStatePath,
                       ScriptedResponse::json(200, R"({"survey":{"type":"none","questionIds":[]}})"));
    }

    // The pool holds `username` signed in with `token`.
    static void seedSession(const std::string& token, const std::string& username = kUser) {
        AppLaunchTest::seedSession(username, token);
    }

    // Launches a signed-in user and waits for the home screen to be on screen.
    void arriveHome() {
        seedSession(token);
        launch();
        ASSERT_TRUE(settle([&] { return homeShown(); })) << "shown: " << shownStack();
    }
    // A new routing to the home stack: a new home screen and its start-up.
    void routeHomeAgain() {
        auto before = home();
        ASSERT_TRUE(root()->showViewController(HomeStoryboard::kUserHomeNavController));
        ASSERT_TRUE(settle([&] { return homeShown() && home() != before; }));
    }

    std::shared_ptr<UserHomeViewController> home() const {
        auto current = stack();
        return current ? std::dynamic_pointer_cast<UserHomeViewController>(current->viewControllers().front())
                       : nullptr;
    }
    bool homeShown() const {
        auto screen = home();
        return shownStack() == HomeStoryboard::kUserHomeNavController && !root()->isTransitioning() && screen &&
               screen->appearanceState() == uikit::UIViewController::AppearanceState::appeared;
    }

    // The page posts `body` to the bridge from its main frame.
    bool post(const json& body) { return home()->webView()->postMessage(UserHomeViewController::kHandlerName, body); }

    static std::size_t eventCount() { return appplatform::Analytics::shared()->events().size(); }
    static std::optional<json> lastParameters() {
        const auto all = appplatform::Analytics::shared()->events();
        return all.empty() ? std::nullopt : all.back().parameters;
    }
    // Page names of the home web view's requests, from index `from` on.
    std::vector<std::string> pages(std::size_t from = 0) const {
        std::vector<std::string> names;
        const auto& requests = home()->webView()->loadedRequests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto& text = requests[i].url.absoluteString();
            const auto& base = Config::webviewURL();
            names.push_back(text.rfind(base, 0) == 0 ? text.substr(base.size()) : text);
        }
        return names;
    }
    std::size_t requestCount() const { return home()->webView()->loadedRequests().size(); }
    std::vector<testsupport::RecordedRequest> backendRequests(const std::string& method, const std::string& path) const {
        std::vector<testsupport::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.method == method && request.path == path) found.push_back(request);
        }
        return found;
    }

    // The signed-in user's identity token.
    std::string token = idToken();
};

}  // namespace hometest
