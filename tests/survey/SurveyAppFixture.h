#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "platform/userpool/UserPoolFixture.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/ShellStoryboard.h"
#include "support/AppLaunchFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "survey/SurveyStoryboard.h"

namespace surveytest {

using nlohmann::json;
using userpooltest::FakeTransport;

inline constexpr const char* kUser = "5551230001";
inline constexpr const char* kStatePath = "/v1/client/mobilestate";
inline constexpr const char* kSurveyPath = "/v1/client/surveys/onboarding";
inline constexpr const char* kHomeStack = "UserHomeNavController";

inline std::string idToken(const std::string& username) {
    return userpooltest::makeToken(username, std::chrono::system_clock::now() + std::chrono::hours(1), "id-1");
}

// The mobile state as the backend answers it: the survey's type and its question ids.
inline json mobileState(const std::string& type, const std::vector<std::string>& ids) {
    return json{{"survey", {{"type", type}, {"questionIds", ids}}}};
}

// One answer of a survey request body.
inline json answer(const std::string& id, const std::string& value) {
    return {{"id", id}, {"entered_value", value}};
}

// The whole application, launched for a user the pool still holds as signed in: the shell's launch
// with the survey's real scenes, the pool on a fake transport, the backend played by a test HTTP
// server, in-memory defaults and the manual clock. The home screen is another subsystem's: a plain
// stand-in takes its stack's place.
class SurveyAppTest : public testsupport::AppLaunchTest {
  protected:
    void SetUp() override {
        AppLaunchTest::SetUp();
        SurveyStoryboard::registerScenes();
        registerStandInStacks({kHomeStack});
        transport->on("GetUser", [this](const json&) {
            return FakeTransport::ok({{"Username", user}, {"UserAttributes", json::array()}});
        });
        transport->on("RevokeToken", [](const json&) { return FakeTransport::ok(); });
    }

    // Launches `user` (signed in on the device) with the backend's mobile state `state`, and waits
    // for the stack it routes to.
    void launchWith(const json& state, const std::string& stack) {
        token = idToken(user);
        seedSession(user, token);
        server.respond("GET", kStatePath, testsupport::ScriptedResponse::json(200, state.dump()));
        launch();
        ASSERT_TRUE(settlesOn(stack)) << "shown: " << shownStack();
    }
    void launchOnboarding(const std::vector<std::string>& ids) {
        launchWith(mobileState("onboarding", ids), SurveyStoryboard::kSurveyNavController);
    }

    // The screen on top of the shown stack once it has fully appeared.
    template <class T>
    std::shared_ptr<T> shown() const {
        auto current = stack();
        auto screen = current ? std::dynamic_pointer_cast<T>(current->topViewController()) : nullptr;
        if (!screen || screen->appearanceState() != uikit::UIViewController::AppearanceState::appeared) return nullptr;
        return screen;
    }
    template <class T>
    std::shared_ptr<T> waitFor() {
        EXPECT_TRUE(settle([&] { return shown<T>() != nullptr; })) << "on " << shownStack();
        return shown<T>();
    }
    // Puts a fresh T from the storyboard on top of the shown stack, as a segue would, and waits
    // until it has appeared.
    template <class T>
    std::shared_ptr<T> open(const std::string& scene) {
        auto screen = uikit::UIStoryboard::named("Main")->instantiate<T>(scene);
        stack()->pushViewController(screen, false);
        return waitFor<T>();
    }

    // The survey's own events, in order, without the build's prefix; taken, so the next look starts
    // after them.
    std::vector<std::string> takeEvents() {
        auto all = events(eventsSeen_);
        eventsSeen_ += all.size();
        std::vector<std::string> names;
        for (auto& name : all) {
            if (name.rfind("survey_", 0) == 0 || name.rfind("question", 0) == 0) names.push_back(std::move(name));
        }
        return names;
    }

    std::vector<json> surveyBodies() const {
        std::vector<json> bodies;
        for (const auto& request : server.requests()) {
            if (request.path == kSurveyPath) bodies.push_back(json::parse(request.body));
        }
        return bodies;
    }

    std::string user = kUser;
    // The identity token of the launched user's session.
    std::string token;

  private:
    std::size_t eventsSeen_ = 0;
};

}  // namespace surveytest
