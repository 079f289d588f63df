#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/ShellStoryboard.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace testsupport {

// The application as it runs, for the screens' scenario tests: the shell's launch and scenes, the
// user pool on a fake transport, the backend played by a test HTTP server (the dev backend's address
// leads to it), in-memory defaults and the manual clock. A subclass registers its own subsystem's
// scenes and scripts the transport after this SetUp.
class AppLaunchTest : public MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        foundation::UserDefaults::setStandard(defaults);
        foundation::URLSession::setConnectToForTesting(
            {"127.0.0.1:8480:127.0.0.1:" + std::to_string(server.port())});
        ShellStoryboard::registerScenes();
        ShellLaunch::wirePlatform();
        ShellLaunch::setServiceConfigurationAdjuster(
            [transport = transport](userpool::ServiceConfiguration& c) {
                c.setEndpoint("https://pool.example.test/");
                c.setTransport(transport);
            });
    }

    void TearDown() override {
        ShellLaunch::setServiceConfigurationAdjuster({});
        uikit::UIStoryboard::resetRegistry();
        foundation::URLSession::setConnectToForTesting({});
        foundation::UserDefaults::setStandard(nullptr);
        MainQueueTest::TearDown();
    }

    // Plain navigation stacks in the place of other subsystems' stacks.
    static void registerStandInStacks(std::initializer_list<const char*> identifiers) {
        for (const char* identifier : identifiers) {
            uikit::UIStoryboard::registerScene(
                "Main", identifier,
                [](uikit::UIStoryboard&) {
                    return uikit::UINavigationController::make(std::make_shared<uikit::UIViewController>());
                },
                identifier);
        }
    }

    // The pool holds `username` signed in with the identity token `token` for an hour.
    static void seedSession(const std::string& username, const std::string& token) {
        auto store = userpool::SessionStore::forPath(userpool::SessionStore::defaultPath());
        const auto& key = Config::CognitoIdentityUserPoolAppClientId();
        store->setSession(
            key, username,
            {token, "access-1", "refresh-1", std::chrono::system_clock::now() + std::chrono::hours(1)});
        store->setLastKnownUsername(key, username);
    }

    std::shared_ptr<RootViewController> root() const { return delegate->rootViewController(); }
    std::shared_ptr<uikit::UINavigationController> stack() const {
        return std::dynamic_pointer_cast<uikit::UINavigationController>(root() ? root()->current() : nullptr);
    }
    std::string shownStack() const {
        auto current = stack();
        return current ? current->sceneIdentifier().value_or("?") : "none";
    }
    bool settlesOn(const std::string& identifier) {
        return settle([&] { return shownStack() == identifier && !root()->isTransitioning(); });
    }

    // Whether an alert is up: presented by the root container, the shown stack or a screen in it.
    bool alertUp() const {
        std::vector<std::shared_ptr<uikit::UIViewController>> presenters{root(), stack()};
        if (auto current = stack()) {
            for (const auto& screen : current->viewControllers()) presenters.push_back(screen);
        }
        for (const auto& presenter : presenters) {
            if (presenter &&
                std::dynamic_pointer_cast<uikit::UIAlertController>(presenter->presentedViewController()))
                return true;
        }
        return false;
    }

    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::inMemory();
    std::shared_ptr<userpooltest::FakeTransport> transport = std::make_shared<userpooltest::FakeTransport>();
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    TestHttpServer server;
};

}  // namespace testsupport
