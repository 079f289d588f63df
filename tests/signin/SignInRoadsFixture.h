#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "RegistrationScreensFixture.h"
#include "core/Config.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UserInput.h"
#include "platform/userpool/SessionStore.h"
#include "shell/WelcomeViewController.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/RegistrationStoryboard.h"
#include "signin/SignInViewController.h"
#include "signin/TermsViewController.h"
#include "signin/VerifyDOBViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace signintest {

// How a person goes through registration.
struct Registration {
    bool readsTerms = false;
    // The backend's answers to the eligibility pre-check, in order: the personal details' check, then
    // the one with the birth date when the first did not pass.
    std::vector<testsupport::ScriptedResponse> preChecks;
};

// The whole application on the welcome screen, and the roads a person takes from there through
// sign-in and registration, typing and tapping as a person does. Each walk goes as far as the road
// goes and answers the screen the person is left on: the top of another stack when the road got
// through, or the screen that shows why it did not (null when the road never came to rest).
//
// A derived fixture chooses the user pool in choosePool(), before the launch installs it: the fake
// transport stays unless it sets another service configuration.
class SignInRoadsTest : public RegistrationScreensTest {
  protected:
    static constexpr const char* kTermsPath = "/v1/terms";
    static constexpr const char* kBirthDate = "1984-02-07";

    // Takes the place of the registration fixture's set-up, which launches at once: the same steps,
    // with the pool chosen before the launch.
    void SetUp() override {
        SignInScreensTest::SetUp();
        choosePool();
        if (HasFatalFailure() || IsSkipped()) return;
        RegistrationStoryboard::registerScenes();
        server.respond(
            "GET", kTermsPath,
            testsupport::ScriptedResponse(200, {{"Content-Type", "text/html"}}, "<p>Be kind.</p>"));
        launch();
    }
    virtual void choosePool() {}

    // The device remembers `username` as the pool's last user, signed out: the welcome screen's
    // sign-in button then leads to the sign-in screen. Before the launch.
    static void rememberUser(const std::string& username) {
        userpool::SessionStore::forPath(userpool::SessionStore::defaultPath())
            ->setLastKnownUsername(Config::CognitoIdentityUserPoolAppClientId(), username);
    }

    // The message line of whichever form screen `screen` is ("" for others).
    static std::string messageOn(const uikit::UIViewController& screen) {
        std::shared_ptr<uikit::UILabel> label;
        if (auto s = dynamic_cast<const SignInViewController*>(&screen)) label = s->errorLabel();
        if (auto s = dynamic_cast<const ConfirmSignInViewController*>(&screen)) label = s->errorLabel();
        if (auto s = dynamic_cast<const VerifyDOBViewController*>(&screen)) label = s->errorLabel();
        if (auto s = dynamic_cast<const VerifyPhoneViewController*>(&screen)) label = s->errorLabel();
        if (auto s = dynamic_cast<const ConfirmRegisterViewController*>(&screen)) label = s->errorLabel();
        if (label) return label->text().value_or("");
        // The personal-details form says it in an alert with a button.
        auto alert = alertOn(screen);
        return alert && !progressAlertOn(screen) ? alert->message().value_or("") : "";
    }
    // The screen shows its message, and no progress alert is left over it.
    static bool showsMessage(const uikit::UIViewController& screen) {
        return !progressAlertOn(screen) && !messageOn(screen).empty();
    }
    // A progress alert has no buttons: the person cannot close it.
    static bool progressAlertOn(const uikit::UIViewController& screen) {
        auto alert = alertOn(screen);
        return alert && alert->actions().empty();
    }

    // The sign-in road, from the welcome screen's sign-in button.
    std::shared_ptr<uikit::UIViewController> walkSignIn(const std::string& typed, const std::string& code) {
        auto welcome = top<WelcomeViewController>();
        EXPECT_NE(welcome, nullptr);
        if (!welcome) return nullptr;
        EXPECT_TRUE(uikit::UserInput::tap(welcome->loginButton()));
        auto signIn = waitFor<SignInViewController>();
        if (!signIn) return nullptr;
        return signInFrom(signIn, typed, code);
    }
    // The rest of it, from the sign-in screen: the number, then the texted code.
    std::shared_ptr<uikit::UIViewController> signInFrom(const std::shared_ptr<SignInViewController>& signIn,
                                                        const std::string& typed, const std::string& code) {
        fill(signIn->phoneText(), typed);
        shownPhone = signIn->phoneText()->text();
        EXPECT_TRUE(uikit::UserInput::tap(signIn->signInButton()));
        auto codeScreen =
            std::dynamic_pointer_cast<ConfirmSignInViewController>(onTo<ConfirmSignInViewController>(signIn));
        if (!codeScreen) return restingOn(signIn);
        header = codeScreen->headerLabel()->text().value_or("");
        uikit::UserInput::type(codeScreen->firstDigit(), code);
        return onToAnotherStack(codeScreen);
    }

    // The registration road, from the welcome screen's register button: details (after a look at
    // the terms when `how` says so), the birth date when the first check does not pass, the phone
    // number `phone` and the texted code.
    std::shared_ptr<uikit::UIViewController> walkRegistration(const Registration& how,
                                                              const std::string& phone,
                                                              const std::string& code) {
        for (const auto& answer : how.preChecks) server.respond("POST", kPreCheckPath, answer);
        auto form = openCreateAccount();
        if (!form) return nullptr;
        if (how.readsTerms && !readTerms(*form)) return nullptr;
        fillForm(*form, "Ada", "Lovelace", "1234", "ada@example.com");
        EXPECT_TRUE(uikit::UserInput::tap(form->createButton()));
        if (!settle([&] {
                return shown<VerifyPhoneViewController>() || shown<VerifyDOBViewController>() || showsMessage(*form);
            }))
            return nullptr;
        if (!shown<VerifyPhoneViewController>() && !shown<VerifyDOBViewController>()) return restingOn(form);
        if (auto phoneScreen = shown<VerifyPhoneViewController>())
            return signUpFrom(phoneScreen, phone, code);

        auto dob = shown<VerifyDOBViewController>();
        EXPECT_TRUE(uikit::UserInput::tap(dob->dateField()));
        auto picker = std::dynamic_pointer_cast<uikit::UIDatePicker>(dob->dateField()->inputView());
        EXPECT_NE(picker, nullptr);
        if (!picker) return nullptr;
        EXPECT_TRUE(uikit::UserInput::pickDay(picker, 1984, 2, 7));
        EXPECT_TRUE(uikit::UserInput::pressReturn(dob->dateField()));
        EXPECT_TRUE(uikit::UserInput::tap(dob->verifyButton()));
        auto phoneScreen =
            std::dynamic_pointer_cast<VerifyPhoneViewController>(onTo<VerifyPhoneViewController>(dob));
        if (!phoneScreen) return restingOn(dob);
        return signUpFrom(phoneScreen, phone, code);
    }
    std::shared_ptr<uikit::UIViewController> signUpFrom(
        const std::shared_ptr<VerifyPhoneViewController>& screen, const std::string& phone,
        const std::string& code) {
        uikit::UserInput::type(screen->phoneText(), phone);
        shownPhone = screen->phoneText()->text();
        EXPECT_TRUE(uikit::UserInput::tap(screen->signInButton()));
        auto codeScreen = std::dynamic_pointer_cast<ConfirmRegisterViewController>(
            onTo<ConfirmRegisterViewController>(screen));
        if (!codeScreen) return restingOn(screen);
        header = codeScreen->headerLabel()->text().value_or("");
        uikit::UserInput::type(codeScreen->firstDigit(), code);
        return onToAnotherStack(codeScreen);
    }

    std::vector<nlohmann::json> preCheckBodies() const {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.requests()) {
            if (request.path == kPreCheckPath) bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }
    std::vector<testsupport::RecordedRequest> stateRequests() const {
        std::vector<testsupport::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path == kStatePath) found.push_back(request);
        }
        return found;
    }

    // What the person saw on the way: the phone field as typed and the code screen's header.
    std::string shownPhone;
    std::string header;

  private:
    bool readTerms(CreateAccountViewController& form) {
        EXPECT_TRUE(uikit::UserInput::tap(form.termsButton()));
        auto terms = std::dynamic_pointer_cast<TermsViewController>(form.presentedViewController());
        EXPECT_NE(terms, nullptr);
        if (!terms) return false;
        EXPECT_TRUE(settle([&] { return terms->webView()->html().has_value(); }));
        EXPECT_TRUE(uikit::UserInput::tap(terms->dismissButton()));
        return settle([&] { return form.presentedViewController() == nullptr; });
    }

    // Lets the road run until T is up or `screen` shows its message with the progress alert gone.
    template <class T>
    std::shared_ptr<uikit::UIViewController> onTo(const std::shared_ptr<uikit::UIViewController>& screen) {
        settle([&] { return shown<T>() || showsMessage(*screen); });
        return shown<T>();
    }
    // At the end of a code screen: another stack comes, or the screen shows its message.
    std::shared_ptr<uikit::UIViewController> onToAnotherStack(
        const std::shared_ptr<uikit::UIViewController>& screen) {
        const auto from = shownStack();
        settle([&] { return (shownStack() != from && !root()->isTransitioning()) || showsMessage(*screen); });
        if (shownStack() != from) return top<uikit::UIViewController>();
        return restingOn(screen);
    }
    // A screen that says why the road stopped; its progress alert may still be up, for the test to
    // find.
    static std::shared_ptr<uikit::UIViewController> restingOn(
        const std::shared_ptr<uikit::UIViewController>& screen) {
        return messageOn(*screen).empty() ? nullptr : screen;
    }
};

}  // namespace signintest
