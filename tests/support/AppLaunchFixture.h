#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/userpool/FakeTransport.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/SessionStore.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/ShellStoryboard.h"
#include "support/BackendFixture.h"

namespace testsupport {

// The application as it runs, for the screens' scenario tests: the shell's launch and scenes and the
// user pool on a fake transport, over the backend's test server, in-memory defaults and the manual
// clock. A subclass registers its own subsystem's scenes (or stand-ins in the place of the shell's)
// and scripts the transport after this SetUp.
class AppLaunchTest : public BackendTest {
  public:
    // Event names without the build's prefix, from the `from`th of the process on. Public so that
    // fixtures which don't launch the application read the events the same way.
    static std::vector<std::string> events(std::size_t from = 0) {
        std::vector<std::string> names;
        const auto all = appplatform::Analytics::shared()->events();
        for (std::size_t i = from; i < all.size(); ++i)
            names.push_back(all[i].name.substr(Config::EnvironmentPrefix().size()));
        return names;
    }

  protected:
    void SetUp() override {
        BackendTest::SetUp();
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
        BackendTest::TearDown();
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

    // A stand-in home stack whose root screen bears the restoration identifier the routing looks for.
    static void registerStandInHome() {
        uikit::UIStoryboard::registerScene(
            "Main", "UserHomeViewController",
            [](uikit::UIStoryboard&) { return std::make_shared<uikit::UIViewController>(); },
            "UserHomeViewController");
        uikit::UIStoryboard::registerScene(
            "Main", "UserHomeNavController",
            [](uikit::UIStoryboard& storyboard) {
                return uikit::UINavigationController::make(
                    storyboard.instantiateViewController("UserHomeViewController"));
            },
            "UserHomeNavController");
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

    // Launches the application and lets the launch's wait pass.
    void launch() {
        uikit::UIApplication::shared()->launch(delegate);
        queue().advance(AppDelegate::kLaunchWaitSeconds);
    }

    std::shared_ptr<RootViewController> root() const { return delegate->rootViewController(); }
    std::shared_ptr<uikit::UINavigationController> stack() const {
        return std::dynamic_pointer_cast<uikit::UINavigationController>(root() ? root()->current() : nullptr);
    }
    std::string shownStack() const {
        auto current = stack();
        return current ? current->sceneIdentifier().value_or("?") : "none";
    }
    // Lets the clock run while the pool and the backend answer, until `identifier` is shown and settled.
    bool settlesOn(const std::string& identifier, double realSeconds = 60.0) {
        return settle([&] { return shownStack() == identifier && !root()->isTransitioning(); }, realSeconds);
    }

    // Whether an alert is up: presented by the root container, the shown stack or a screen in it.
    // With `progressOnly`, only a progress alert counts (one without buttons, which the person
    // cannot close), not a message that waits for its OK.
    bool alertUp(bool progressOnly = false) const {
        std::vector<std::shared_ptr<uikit::UIViewController>> presenters{root(), stack()};
        if (auto current = stack()) {
            for (const auto& screen : current->viewControllers()) presenters.push_back(screen);
        }
        for (const auto& presenter : presenters) {
            auto alert = presenter ? std::dynamic_pointer_cast<uikit::UIAlertController>(presenter->presentedViewController())
                                   : nullptr;
            if (alert && (!progressOnly || alert->actions().empty())) return true;
        }
        return false;
    }

    std::shared_ptr<userpooltest::FakeTransport> transport = std::make_shared<userpooltest::FakeTransport>();
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

}  // namespace testsupport
