#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SignInScreensFixture.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UserInput.h"
#include "shell/WelcomeViewController.h"
#include "signin/CreateAccountViewController.h"
#include "signin/RegistrationStoryboard.h"

namespace signintest {

// The launched application with the registration scenes, resting on the welcome stack; the road
// into registration goes through the welcome screen's register button, as a person takes it.
class RegistrationScreensTest : public SignInScreensTest {
  protected:
    static constexpr const char* kPreCheckPath = "/v1/client/precheck";

    void SetUp() override {
        SignInScreensTest::SetUp();
        RegistrationStoryboard::registerScenes();
        launch();
    }

    // The screen on top of the shown stack once it has fully appeared.
    template <class T>
    std::shared_ptr<T> shown() const {
        auto screen = top<T>();
        if (!screen || screen->appearanceState() != uikit::UIViewController::AppearanceState::appeared)
            return nullptr;
        return screen;
    }
    template <class T>
    std::shared_ptr<T> waitFor() {
        EXPECT_TRUE(settle([&] { return shown<T>() != nullptr; }));
        return shown<T>();
    }

    // From the welcome screen to the personal-details form.
    std::shared_ptr<CreateAccountViewController> openCreateAccount() {
        auto welcome = top<WelcomeViewController>();
        EXPECT_NE(welcome, nullptr);
        if (!welcome) return nullptr;
        EXPECT_TRUE(uikit::UserInput::tap(welcome->registerButton()));
        return waitFor<CreateAccountViewController>();
    }

    // Replaces whatever a field holds by typing `text` into it, key by key.
    static void fill(const std::shared_ptr<uikit::UITextField>& field, const std::string& text) {
        uikit::UserInput::replace(field, {0, uikit::TextUnits::utf16Length(field->text())}, "");
        if (!text.empty()) uikit::UserInput::type(field, text);
    }
    static void fillForm(CreateAccountViewController& form, const std::string& first, const std::string& last,
                         const std::string& ssn, const std::string& email) {
        fill(form.firstnameText(), first);
        fill(form.lastnameText(), last);
        fill(form.ssnText(), ssn);
        fill(form.emailText(), email);
    }

    // Fills the form with a valid person and lets the backend answer the pre-check with `answer`;
    // the screen that follows is T.
    template <class T>
    std::shared_ptr<T> passPersonalDetails(testsupport::ScriptedResponse answer) {
        auto form = openCreateAccount();
        if (!form) return nullptr;
        fillForm(*form, "Ada", "Lovelace", "1234", "ada@example.com");
        server.enqueue(std::move(answer));
        EXPECT_TRUE(uikit::UserInput::tap(form->createButton()));
        return waitFor<T>();
    }

    // The events logged since the last markEvents().
    void markEvents() { seen_ = events().size(); }
    std::vector<std::string> newEvents() const {
        auto all = events();
        return {all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end()};
    }

  private:
    std::size_t seen_ = 0;
};

}  // namespace signintest
