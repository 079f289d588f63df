/*
 * Checks the birth date step of registration: turning a picker's instant into a day, filling the
 * field, asking the backend, and coming back from the phone screen. SetUp passes the personal
 * details step first and then resets the server, so requests are counted from zero. A picked day
 * shows up as year-month-day text in the field, in the request body and in the shared registration
 * service's user. The whole fixture runs in a fixed time zone, because the same instant falls on
 * different days in different zones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "RegistrationScreensFixture.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/uikit/UserInput.h"
#include "signin/FieldError.h"
#include "shell/Unreachable.h"
#include "signin/VerifyDOBViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace {

using signintest::json;
using testsupport::ScriptedResponse;
using uikit::UserInput;
using VerifyDOBScreen = VerifyDOBViewController;
using Date = uikit::UIDatePicker::Date;

// An instant given as a UTC calendar time.
Date utc(int year, int month, int day, int hour, int minute, int second = 0,
         std::chrono::milliseconds extra = std::chrono::milliseconds(0)) {
    // The C struct counts years from 1900 and months from 0, so March 2001 is stored as 101 and 2.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ says, where mktime would apply the zone these
    // tests set. The milliseconds are added afterwards because time_t is converted in whole
    // seconds.
    return std::chrono::system_clock::from_time_t(::timegm(&t)) + extra;
}

// The device sits on the US west coast for these tests.
class DeviceTimeZone {
  public:
    explicit DeviceTimeZone(const char* zone) {
        // Copied into a string because setenv may invalidate the pointer getenv returned. Without
        // the tzset that follows, the C library could go on using the old zone.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~DeviceTimeZone() {
        // An empty optional means that TZ was not set before, so it is removed again and not left
        // with a value.
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> previous_;
};

class VerifyDOBTest : public signintest::RegistrationScreensTest {
  protected:
    void SetUp() override {
        RegistrationScreensTest::SetUp();
        // A 404 to the request of the earlier step is the answer that leads on to this screen.
        screen = passPersonalDetails<VerifyDOBScreen>(ScriptedResponse(404));
        ASSERT_NE(screen, nullptr);
        server.reset();
    }

    // Starts editing the date field, which brings its date picker.
    std::shared_ptr<uikit::UIDatePicker> openPicker() {
        auto field = screen->dateField();
        // Giving up focus first makes the tap a new start of editing, even if the field was
        // already active; that start is what brings a new picker.
        field->resignFirstResponder();
        EXPECT_TRUE(UserInput::tap(field));
        return std::dynamic_pointer_cast<uikit::UIDatePicker>(field->inputView());
    }
    void verify() { ASSERT_TRUE(UserInput::tap(screen->verifyButton())); }

    // As a member with an initializer it sets the zone before SetUp runs and restores it after the
    // screen declared below it is released.
    DeviceTimeZone westCoast{"America/Los_Angeles"};
    std::shared_ptr<VerifyDOBScreen> screen;
};

TEST_F(VerifyDOBTest, TheBirthDateIsTheDayPickedInTheDevicesTimeZone) {
    struct Case {
        const char* name;
        Date instant;
        const char* text;
    };
    // Los Angeles is eight hours behind UTC in winter and seven in summer: 05:30 on 4 March 2001
    // is 21:30 on the 3rd, and 06:59:59 on 9 July 1990 is 23:59:59 on the 8th. The 1965 instant
    // lies before the epoch, so its count is negative; cutting the half second towards zero would
    // move it to midnight and give 2 January.
    const Case cases[] = {
        {"an evening in winter is still that day", utc(2001, 3, 4, 5, 30), "2001-03-03"},
        {"the last second of a summer day", utc(1990, 7, 9, 6, 59, 59), "1990-07-08"},
        {"the first second of the next", utc(1990, 7, 9, 7, 0, 0), "1990-07-09"},
        {"before 1970, half a second to midnight", utc(1965, 1, 2, 7, 59, 59, std::chrono::milliseconds(500)),
         "1965-01-01"},
        {"late in the year", utc(1999, 12, 31, 20, 0), "1999-12-31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifyDOBScreen::birthdateText(c.instant), c.text) << c.name;
    }
}

TEST_F(VerifyDOBTest, EditingTheDateBringsAFreshPickerAndMovingItsWheelsFillsTheField) {
    auto field = screen->dateField();
    EXPECT_EQ(field->autocorrectionType(), uikit::UITextAutocorrectionType::no);
    EXPECT_EQ(field->layer()->borderColor(), VerifyDOBScreen::kIdleBorderColor);

    auto first = openPicker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->datePickerMode(), uikit::UIDatePicker::Mode::date);
    EXPECT_EQ(field->layer()->borderColor(), VerifyDOBScreen::kEditingBorderColor);
    EXPECT_EQ(field->text(), "") << "opening the picker writes nothing";

    ASSERT_TRUE(UserInput::pickDate(first, utc(1984, 2, 8, 4, 15)));  // the evening of 7 February there
    EXPECT_EQ(field->text(), "1984-02-07");
    ASSERT_TRUE(UserInput::pickDay(first, 1979, 11, 30));
    EXPECT_EQ(field->text(), "1979-11-30");

    // Return ends editing as losing focus does, and the picked date stays in the field.
    ASSERT_TRUE(UserInput::pressReturn(field));
    EXPECT_EQ(field->layer()->borderColor(), VerifyDOBScreen::kIdleBorderColor);
    EXPECT_EQ(screen->activeField(), nullptr);

    auto second = openPicker();
    ASSERT_NE(second, nullptr);
    // The first picker is still held here, so a different pointer really means a new picker.
    EXPECT_NE(second, first);
    EXPECT_EQ(field->text(), "1979-11-30") << "the earlier pick stays until the new picker moves";
    ASSERT_TRUE(UserInput::pickDay(second, 1980, 1, 2));
    EXPECT_EQ(field->text(), "1980-01-02");
}

TEST_F(VerifyDOBTest, VerifyingWithoutADateAsksForItAndSendsNothing) {
    markEvents();
    verify();
    // Gives a mistaken request time to reach the server before the count is expected to be zero.
    idle(0.5);
    EXPECT_EQ(screen->errorLabel()->text(), VerifyDOBScreen::kMissingDateMessage);
    EXPECT_FALSE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->dateText()->textColor(), FieldError::kErrorCaptionColor);
    EXPECT_EQ(newEvents(), std::vector<std::string>{"register_dob_next_click"});
    EXPECT_EQ(RegisterServiceImpl::sharedInstance()->getUser()->birthdate, "");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(alertOn(*screen), nullptr);
}

TEST_F(VerifyDOBTest, TheSecondPreCheckEndsOnAMessageOrOnThePhoneScreen) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        const char* event;
        const char* message;  // none: on to the phone screen
    };
    // In order on one screen: a refusal, or no answer, leaves the person here to try again. Only a
    // refusal sends them to HR.
    const std::vector<Case> cases = {
        {"refused", ScriptedResponse::json(403, R"({"message":"not eligible"})"), "register_dob_failed",
         VerifyDOBScreen::kNotAvailableMessage},
        {"backend down", ScriptedResponse::closeWithoutAnswer(), "register_dob_failed", kServiceUnreachableMessage},
        {"accepted", ScriptedResponse(200), "register_dob_successful", nullptr},
    };
    // Picked once for all cases: the date stays in the field after a failure, so trying again
    // needs no new pick.
    ASSERT_TRUE(UserInput::pickDay(openPicker(), 1984, 2, 7));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's request, so each pass expects exactly one.
        server.reset();
        server.enqueue(c.answer);
        markEvents();
        verify();

        EXPECT_EQ(screen->errorLabel()->text().value_or(""), "")
            << "an earlier message goes before the new attempt";
        auto alert = alertOn(*screen);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), VerifyDOBScreen::kProgressMessage);

        // Set by the wait below if the alert is ever seen on this screen after another one has
        // taken the top. The final check alone would miss an alert that came down late.
        bool alertUpWhenLeft = false;
        ASSERT_TRUE(settle([&] {
            // Success has no message to wait for, so the wait follows the navigation instead,
            // looking for the alert only once this screen is no longer on top. Failures need both
            // the alert gone and a message shown, since either could come first.
            if (!c.message) {
                if (top<VerifyDOBScreen>()) return false;
                alertUpWhenLeft = alertUpWhenLeft || alertOn(*screen) != nullptr;
                return shown<VerifyPhoneViewController>() != nullptr;
            }
            return alertOn(*screen) == nullptr && !screen->errorLabel()->text().value_or("").empty();
        }));
        EXPECT_FALSE(alertUpWhenLeft);
        EXPECT_EQ(newEvents(), (std::vector<std::string>{"register_dob_next_click", c.event}));
        if (c.message) {
            EXPECT_EQ(screen->errorLabel()->text(), c.message);
            EXPECT_EQ(screen->dateText()->textColor(), FieldError::kErrorCaptionColor);
        }

        ASSERT_EQ(server.requestCount(), 1u);
        const auto body = json::parse(server.requests()[0].body);
        EXPECT_EQ(body.value("date_of_birth", ""), "1984-02-07");
        // Nothing in this test enters these digits; they come from the personal details passed in
        // SetUp and travel with the birth date.
        EXPECT_EQ(body.value("last_four_ssn", ""), "1234");
    }
    EXPECT_EQ(RegisterServiceImpl::sharedInstance()->getUser()->birthdate, "1984-02-07");
}

TEST_F(VerifyDOBTest, ComingBackClearsTheMessageAndTakesTheServiceBack) {
    ASSERT_TRUE(UserInput::pickDay(openPicker(), 1984, 2, 7));
    server.enqueue(ScriptedResponse(200));
    verify();
    auto phone = waitFor<VerifyPhoneViewController>();
    ASSERT_NE(phone, nullptr);
    // Placed by hand because the accepted answer left no message, and without one there would be
    // nothing for the return to clear.
    screen->showError(VerifyDOBScreen::kNotAvailableMessage);  // as a refusal before would have left it

    stack()->popViewController(true);
    // The same instance comes back, which is why the date is still there and can be sent again
    // without a new pick.
    ASSERT_EQ(waitFor<VerifyDOBScreen>(), screen);
    EXPECT_EQ(screen->errorLabel()->text(), "");
    EXPECT_TRUE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->dateField()->text(), "1984-02-07");

    // The phone screen had taken the progress alert; the answer and the alert are this screen's again.
    server.enqueue(ScriptedResponse(403));
    verify();
    EXPECT_NE(alertOn(*screen), nullptr);
    // The popped phone screen is still held by the test, so it can be checked for an alert shown
    // in the wrong place.
    EXPECT_EQ(alertOn(*phone), nullptr);
    // The label was empty after the return, so this text can only come from the new refusal.
    ASSERT_TRUE(settle([&] { return screen->errorLabel()->text() == VerifyDOBScreen::kNotAvailableMessage; }));
}

}  // namespace
