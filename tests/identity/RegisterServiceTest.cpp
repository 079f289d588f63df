/*
 * Drives the registration service through its checks of personal data, birth date, phone and user
 * name, and through the sign-up that the last two start. A scripted HTTP server answers the
 * pre-check and a fake pool answers the sign-up, while one recording screen plays all three
 * delegates and turns their callbacks into lines of text. Pre-check answers arrive through the
 * main queue, so those tests have to pump it; sign-up outcomes arrive on worker threads and are
 * polled. The fixture registers its screen and pool with the service before each of its tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/QuillmoretError.h"
#include "core/RegisterError.h"
#include "identity/FakeAWSCognito.h"
#include "identity/RegisterServiceImpl.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/userpool/User.h"
#include "support/BackendFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"

namespace {

using identitytest::eventually;
using identitytest::FakeAWSCognito;
using testsupport::ScriptedResponse;
using testsupport::TestHttpServer;
using Attributes = std::vector<userpool::AttributeType>;

// Writes every call as one line of text, so a test can compare what arrived in one assertion.
// Sign-up outcomes arrive on worker threads, hence the lock.
class Recorder {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Hands out a copy, so a test can compare the events while a worker thread is still adding.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Leaves the locking to events(); taking the lock here too would lock the same non-recursive
    // mutex twice.
    std::size_t size() const { return events().size(); }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// One object in three delegate roles. Alerts are recorded apart from outcomes, so a test can check
// that the alert was shown while the outcome count is still zero.
class RecordingScreen : public AlertDelegate, public RegistrationDelegate, public RegisterPreCheckDelegate {
  public:
    void showAlert() override { alerts.add("showAlert"); }
    void handleAlreadyRegisteredUnConfirmedUser() override { outcomes.add("alreadyRegisteredUnconfirmed"); }
    // Joins title and message with " / ", the form in which the tables spell out their expected
    // errors.
    void handleRegistrationError(const std::string& title, const std::string& message) override {
        outcomes.add("error: " + title + " / " + message);
    }
    void handleUnConfirmedUser() override { outcomes.add("unconfirmed"); }
    void handleConfirmedUser() override { outcomes.add("confirmed"); }
    void handleRegistrationPreCheck() override { outcomes.add("precheck ok"); }
    void handleRegistrationPreCheckError() override { outcomes.add("precheck error"); }
    void handleRegistrationPreCheckUnreachable() override { outcomes.add("precheck unreachable"); }

    Recorder alerts;
    Recorder outcomes;
};

// A record that passes the personal data check; tests spoil single fields of it. Each call makes a
// new object, so comparing its pointer with getUser() shows whether the service kept this very
// record.
std::shared_ptr<User> person() {
    return std::make_shared<User>("Ada", "Lovelace", "1234", "ada@example.com");
}

// A person as the phone-verification screen hands it over.
std::shared_ptr<User> personWithPhone(const std::string& phone = "5551234567") {
    auto user = person();
    // The phone doubles as the user name. The pool gets the name as it stands, while the
    // phone_number attribute carries the same digits with +1 in front.
    user->username = phone;
    user->phone = phone;
    user->password = "Pw0rdPw0rd";
    return user;
}

// Builds the pool's answer to an accepted sign-up. The status is set on the user and the flag
// beside it is true only for Confirmed, so the two agree; Unknown gives false, just like
// Unconfirmed.
userpool::SignUpResponse signedUp(userpool::UserStatus status) {
    auto user = std::make_shared<userpool::User>(nullptr, "5551234567");
    user->setConfirmedStatus(status);
    return {user, status == userpool::UserStatus::Confirmed, "sub", std::nullopt};
}

// Adds the registration service, a recording screen and a fake pool to the backend fixture, which
// supplies the HTTP server and the main queue.
class RegisterServiceTest : public testsupport::BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        service->registerAlert(screen);
        service->registerDelegate(screen);
        service->registerPreCheckDelegate(screen);
        service->registerAuthenticationDelegate(pool);
    }
    // Pumps the main queue until the screen has heard `count` outcomes, then a little longer to
    // catch a second, unwanted one.
    void waitForOutcomes(const RecordingScreen& target, std::size_t count) {
        // A timeout is recorded but does not end the calling test, which goes on to compare the
        // outcomes itself.
        EXPECT_TRUE(queue().runUntil([&] { return target.outcomes.size() >= count; }, 60.0));
        // The condition stays false, so this runs until its time is up.
        queue().runUntil([] { return false; }, 0.05);
    }

    // The outcome of one sign-up that the pool ends with `finish`.
    std::string signUpEndingWith(const std::function<void()>& finish) {
        // Counting from the present size lets one screen serve many sign-ups: with three outcomes
        // already heard, the wait is for the fourth.
        const std::size_t before = screen->outcomes.size();
        service->validatePhone(personWithPhone());
        // Must come after validatePhone(), which has placed the request in the pool by the time it
        // returns; before that there would be no pending call to answer.
        finish();
        EXPECT_TRUE(eventually([&] { return screen->outcomes.size() > before; }));
        auto events = screen->outcomes.events();
        // After a timeout the text "nothing" matches no expected outcome. Returning the last event
        // instead could pass off an earlier outcome as the new one, and the list may even be
        // empty.
        return events.size() > before ? events.back() : "nothing";
    }

    std::shared_ptr<RegisterServiceImpl> service = RegisterServiceImpl::sharedInstance();
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    std::shared_ptr<FakeAWSCognito> pool = std::make_shared<FakeAWSCognito>();
};

// All failing fields are reported in one thrown value, so a row compares the whole set: an empty
// first name with a bad e-mail must give exactly those two. The checks after the table make sure
// that no refusal stored the record, showed the alert, sent a request or produced an outcome.
TEST_F(RegisterServiceTest, PersonalDataCheckNamesEveryFailingFieldAndDoesNothingElse) {
    const auto first = RegisterError::invalidFirstNameError;
    const auto last = RegisterError::invalidLastNameError;
    const auto ssn = RegisterError::invalidSSNError;
    const auto email = RegisterError::invalidEmailError;
    struct Case {
        const char* what;
        // Spoils a valid person in place, so a row names only what is wrong with it.
        std::function<void(User&)> change;
        RegisterError expected;
    };
    const std::vector<Case> cases = {
        {"all four empty", [](User& u) { u = User("", "", "", ""); }, {first, last, ssn, email}},
        {"first name and e-mail",
         [](User& u) {
             u.firstname = "";
             u.email = "ada.example.com";
         },
         {first, email}},
        {"three SSN digits", [](User& u) { u.ssn = "123"; }, {ssn}},
        {"five SSN digits", [](User& u) { u.ssn = "12345"; }, {ssn}},
        {"e-mail with a leading blank", [](User& u) { u.email = " ada@example.com"; }, {email}},
        {"absent last name", [](User& u) { u.lastname.reset(); }, {last}},
        {"absent SSN and e-mail",
         [](User& u) {
             u.ssn.reset();
             u.email.reset();
         },
         {ssn, email}},
    };
    for (const auto& c : cases) {
        auto user = person();
        c.change(*user);
        try {
            service->validatePII(user);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const RegisterError& errors) {
            EXPECT_EQ(errors.rawValue, c.expected.rawValue) << c.what;
        }
    }
    // Gives a request or outcome that should not exist time to show up before the counts are
    // compared with zero.
    queue().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(service->getUser(), nullptr);
    EXPECT_EQ(screen->alerts.size(), 0u);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(screen->outcomes.size(), 0u);
}

// A blank first name is not an empty one, and the SSN needs four visible characters, not four
// digits or bytes. "1234" with a combining accent takes six bytes and five code points yet shows
// four characters; the full-width digits take twelve bytes for four.
TEST_F(RegisterServiceTest, PersonalDataCheckTakesTextsAsTheyStandAndCountsVisibleCharacters) {
    // Set once for the route and used by all rows, unlike enqueue() in the next test, which
    // supplies one answer per request.
    server.respond("POST", "/v1/client/precheck", ScriptedResponse(200, {}, ""));
    const std::vector<std::pair<const char*, std::function<void(User&)>>> accepted = {
        {"a blank first name", [](User& u) { u.firstname = " "; }},
        {"an accent typed as a combining mark", [](User& u) { u.ssn = "1234\xCC\x81"; }},
        {"full-width digits", [](User& u) { u.ssn = "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94"; }},
        {"letters instead of digits", [](User& u) { u.ssn = "abcd"; }},
    };
    for (const auto& [what, change] : accepted) {
        auto user = person();
        change(*user);
        const std::size_t before = screen->outcomes.size();
        EXPECT_NO_THROW(service->validatePII(user)) << what;
        EXPECT_EQ(service->getUser(), user) << what;  // the very record, so later screens fill it
        // Finishes this row's pre-check before the next one starts, so the totals after the loop
        // are settled: four alerts and four requests.
        waitForOutcomes(*screen, before + 1);
    }
    EXPECT_EQ(screen->alerts.size(), accepted.size());
    EXPECT_EQ(server.requestCount(), accepted.size());
}

// The status code alone decides, and only 200 lets the person go on: a body saying "eligible":
// false still passes, while 201 counts as an error. A connection that ends without any answer has
// an outcome of its own.
TEST_F(RegisterServiceTest, PreCheckAnswerDecidesWhichWayTheScreenGoes) {
    struct Case {
        const char* what;
        ScriptedResponse answer;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"200 without a body", ScriptedResponse(200), "precheck ok"},
        {"200 with a body", ScriptedResponse::json(200, R"({"eligible":false})"), "precheck ok"},
        {"201", ScriptedResponse(201), "precheck error"},
        {"403", ScriptedResponse::json(403, R"({"message":"no"})"), "precheck error"},
        {"500", ScriptedResponse(500), "precheck error"},
        // No answer at all must still end the screen's wait, and is no refusal of the person.
        {"connection reset", ScriptedResponse::reset(), "precheck unreachable"},
        {"closed without an answer", ScriptedResponse::closeWithoutAnswer(), "precheck unreachable"},
    };
    for (const auto& c : cases) {
        // Queued before the call that uses it up, so each row meets its own answer.
        server.enqueue(c.answer);
        const std::size_t before = screen->outcomes.size();
        service->validatePII(person());
        waitForOutcomes(*screen, before + 1);
        auto events = screen->outcomes.events();
        // Exactly one more than before: waitForOutcomes() lingers after the first, so a second
        // outcome for the same answer would show here.
        ASSERT_EQ(events.size(), before + 1) << c.what;
        EXPECT_EQ(events.back(), c.expected) << c.what;
    }
    // Seven rows, seven requests. The two broken connections count as well, and a repeated attempt
    // after one of them would raise the number.
    ASSERT_EQ(server.requestCount(), cases.size());
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/client/precheck");
    }
}

// The service has to look up its delegate when the answer arrives, not when the request leaves.
// The queue is not pumped until the second screen is registered, so the change comes before the
// delivery.
TEST_F(RegisterServiceTest, PreCheckAnswerGoesToTheScreenRegisteredWhenItArrives) {
    server.respond("POST", "/v1/client/precheck", ScriptedResponse(200));
    service->validatePII(person());
    auto dateOfBirthScreen = std::make_shared<RecordingScreen>();
    service->registerPreCheckDelegate(dateOfBirthScreen);
    waitForOutcomes(*dateOfBirthScreen, 1);
    EXPECT_EQ(dateOfBirthScreen->outcomes.events(), std::vector<std::string>{"precheck ok"});
    EXPECT_EQ(screen->outcomes.size(), 0u);
}

// An empty and an absent date both throw and leave neither a stored record nor an alert. Any other
// text passes, so "not a date" has to turn up unchanged in the request body.
TEST_F(RegisterServiceTest, BirthDateCheckRefusesOnlyAMissingDateAndSendsItUnparsed) {
    for (auto birthdate : {std::optional<std::string>(""), std::optional<std::string>()}) {
        auto user = person();
        user->birthdate = birthdate;
        EXPECT_THROW(service->validateDOB(user), QuillmoretError);
    }
    EXPECT_EQ(service->getUser(), nullptr);
    EXPECT_EQ(screen->alerts.size(), 0u);

    server.respond("POST", "/v1/client/precheck", ScriptedResponse(403));
    auto user = person();
    user->birthdate = "not a date";
    // The check itself succeeds and the record is stored, so the server's 403 comes later as an
    // outcome and not as an exception.
    service->validateDOB(user);
    EXPECT_EQ(service->getUser(), user);
    waitForOutcomes(*screen, 1);
    EXPECT_EQ(screen->outcomes.events(), std::vector<std::string>{"precheck error"});
    EXPECT_EQ(screen->alerts.size(), 1u);
    // Also guards the index into requests() below.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_NE(server.requests()[0].body.find(R"("date_of_birth":"not a date")"), std::string::npos)
        << server.requests()[0].body;
}

// The refused phones are empty, nine characters long, eleven characters long and absent. None of
// them may reach the pool or show the alert.
TEST_F(RegisterServiceTest, PhoneCheckWantsExactlyTenCharactersBeforeSigningUp) {
    for (auto phone : {std::optional<std::string>(""), std::optional<std::string>("555123456"),
                       std::optional<std::string>("55512345678"), std::optional<std::string>()}) {
        auto user = personWithPhone();
        user->phone = phone;
        try {
            service->validatePhone(user);
            ADD_FAILURE() << "accepted " << phone.value_or("(absent)");
        } catch (QuillmoretError error) {
            EXPECT_EQ(error, QuillmoretError::InvalidPhoneNumberError);
        }
    }
    EXPECT_TRUE(pool->calls().empty());
    EXPECT_EQ(screen->alerts.size(), 0u);

    // Only the length counts; the screen passes digits.
    service->validatePhone(personWithPhone("555-123-45"));
    // Hyphens count as characters: "555-123-45" has eight digits and two hyphens, ten in all, so
    // the sign-up goes ahead.
    EXPECT_EQ(pool->callNames(), (std::vector<std::string>{"clearLastKnownUser", "signup"}));
    EXPECT_EQ(service->getUser(), nullptr);  // the phone check does not store the record
}

// Offers the same record twice, first with an empty name and then with a filled one. Unlike the
// phone check, this one also keeps the record in the service, where getUser() must return the same
// object.
TEST_F(RegisterServiceTest, UserNameCheckStoresTheRecordAndSignsItUp) {
    auto user = personWithPhone();
    user->username = "";
    try {
        service->validateUser(user);
        ADD_FAILURE() << "empty user name accepted";
    } catch (QuillmoretError error) {
        EXPECT_EQ(error, QuillmoretError::InvalidUserNameError);
    }
    EXPECT_TRUE(pool->calls().empty());

    user->username = "5551234567";
    service->validateUser(user);
    EXPECT_EQ(service->getUser(), user);
    EXPECT_EQ(pool->last("signup").args[0], "5551234567");
}

// The order is part of the comparison: names, birth date, SSN, e-mail, phone, then referrer and
// device token. The three optional attributes are left out when unknown, without changing the
// order of the rest.
TEST_F(RegisterServiceTest, SignUpSendsTheAttributesInOrderWithTheOptionalOnesOnlyWhenKnown) {
    struct Case {
        const char* what;
        std::optional<std::string> birthdate;
        std::optional<nlohmann::json> referredBy;
        std::optional<std::string> deviceToken;
        Attributes expected;
    };
    const Attributes base = {{"given_name", "McAda"}, {"family_name", "de Lovelace"}};
    // Builds the expected list around the fixed attributes: `middle` goes between the names and
    // the SSN, `tail` after the phone number. With both empty the list has five entries, so a row
    // states only its optional ones.
    auto with = [&](Attributes middle, Attributes tail) {
        Attributes out = base;
        out.insert(out.end(), middle.begin(), middle.end());
        out.push_back({"custom:ssn", "1234"});
        out.push_back({"email", "ada@example.com"});
        out.push_back({"phone_number", "+15551234567"});
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    // Empty is not the same as absent for all three optionals: an empty birth date and an empty
    // referrer are still sent, but an empty device token is not. The number 42 is left out because
    // only a text can be a referrer.
    const std::vector<Case> cases = {
        {"nothing optional", std::nullopt, std::nullopt, std::nullopt, with({}, {})},
        {"everything", "1990-02-03", nlohmann::json("ref-guid"), "a1b2c3",
         with({{"birthdate", "1990-02-03"}},
              {{"custom:referringGuid", "ref-guid"}, {"custom:device_push_id", "a1b2c3"}})},
        {"empty texts", "", nlohmann::json(""), "",
         with({{"birthdate", ""}}, {{"custom:referringGuid", ""}})},
        {"a referrer that is not a text", std::nullopt, nlohmann::json(42), std::nullopt, with({}, {})},
    };
    for (const auto& c : cases) {
        auto user = personWithPhone();
        user->firstname = "McAda";  // case as typed, although the pre-check lower-cases it
        user->lastname = "de Lovelace";
        user->birthdate = c.birthdate;
        // The referrer is read from the user defaults and not from the record, so each row sets or
        // removes it explicitly instead of inheriting the value left there before.
        if (c.referredBy)
            foundation::UserDefaults::standard()->set("referredby", *c.referredBy);
        else
            foundation::UserDefaults::standard()->removeObject("referredby");
        // A row without a token leaves the service's token as it was, so the order of the rows
        // matters: the last row expects none because the row before it set an empty one after
        // "a1b2c3".
        if (c.deviceToken) service->setDeviceToken(*c.deviceToken);

        service->validatePhone(user);
        const auto call = pool->last("signup");
        EXPECT_EQ(call.args, (std::vector<std::string>{"5551234567", "Pw0rdPw0rd", ""})) << c.what;
        // Stops the test when the call carries no attributes, as the next line dereferences them.
        ASSERT_TRUE(call.attributes) << c.what;
        EXPECT_EQ(*call.attributes, c.expected) << c.what;
    }
}

// Reads everything straight after the call, with no wait or pumping, so the alert and both pool
// calls have to happen before validatePhone() returns. Clearing the last known user must come
// ahead of the sign-up.
TEST_F(RegisterServiceTest, SignUpForgetsTheLastKnownUserAndShowsTheAlertBeforeAsking) {
    service->validatePhone(personWithPhone());
    EXPECT_EQ(pool->callNames(), (std::vector<std::string>{"clearLastKnownUser", "signup"}));
    EXPECT_EQ(screen->alerts.size(), 1u);
    EXPECT_EQ(screen->outcomes.size(), 0u);  // nothing before the pool answers
}

// Markers in the message count only under the lambda type. Other types pass their message on as it
// is, and the general failure text covers a rejection without a known marker as well as an error
// without a message.
TEST_F(RegisterServiceTest, PoolAnswerBecomesOneScreenOutcome) {
    const std::string lambda = "UserLambdaValidationException";
    const std::string failed =
        std::string("error: Registration Error / ") + RegisterServiceImpl::kRegistrationFailedMessage;
    struct Case {
        const char* what;
        // An absent type or message stands for a pool error that does not carry that text at all,
        // as when the connection is lost.
        std::optional<std::string> type;
        std::optional<std::string> message;
        std::string expected;
    };
    const std::vector<Case> rejections = {
        {"unconfirmed earlier", lambda, "PreSignUp failed with error ALREADY_REGISTERED_UNCONFIRMED.",
         "alreadyRegisteredUnconfirmed"},
        {"has an account", lambda, "PreSignUp failed with error ALREADY_REGISTERED_CONFIRMED.",
         "error: Registration Error / User already registered please login"},
        {"unknown person", lambda, "PreSignUp failed with error USER_NOT_FOUND.",
         "error: Registration Error / You are currently not provisioned for this service."},
        {"two markers, the earlier row wins", lambda, "ALREADY_REGISTERED_CONFIRMED USER_NOT_FOUND",
         "error: Registration Error / User already registered please login"},
        {"unconfirmed beats not found", lambda, "USER_NOT_FOUND ALREADY_REGISTERED_UNCONFIRMED",
         "alreadyRegisteredUnconfirmed"},
        {"markers are case-sensitive", lambda, "already_registered_confirmed", failed},
        {"no known marker", lambda, "PreSignUp failed with error Timeout.", failed},
        {"rejection without a message", lambda, std::nullopt, failed},
        {"another pool error", "InvalidParameterException", "Invalid phone number format.",
         "error: Registration Error / Invalid phone number format."},
        {"a marker outside a rejection", "NotAuthorizedException", "ALREADY_REGISTERED_CONFIRMED",
         "error: Registration Error / ALREADY_REGISTERED_CONFIRMED"},
        {"connection lost: no type, no message", std::nullopt, std::nullopt, failed},
    };
    // All rows run on the same screen, so signUpEndingWith() has to pick out the newest outcome
    // each time.
    for (const auto& c : rejections) {
        EXPECT_EQ(
            signUpEndingWith([&] { pool->fail<userpool::SignUpResponse>("signup", c.type, c.message); }),
            c.expected)
            << c.what;
    }
    // Among accepted sign-ups only Confirmed skips the code: Unknown is handled like Unconfirmed,
    // so a status the service cannot tell leads to "unconfirmed".
    EXPECT_EQ(signUpEndingWith([&] { pool->succeed("signup", signedUp(userpool::UserStatus::Unconfirmed)); }),
              "unconfirmed");
    EXPECT_EQ(signUpEndingWith([&] { pool->succeed("signup", signedUp(userpool::UserStatus::Confirmed)); }),
              "confirmed");
    EXPECT_EQ(signUpEndingWith([&] { pool->succeed("signup", signedUp(userpool::UserStatus::Unknown)); }),
              "unconfirmed");

    // Exactly one outcome per sign-up, none late.
    queue().runUntil([] { return false; }, 0.1);
    // Eleven rejections and three accepted sign-ups make fourteen outcomes; a duplicate from any
    // of them would raise the total.
    EXPECT_EQ(screen->outcomes.size(), rejections.size() + 3);
}

// The phone's user exists: whether it ever confirmed decides, by the pool's answer to a request for
// a new sign-up code for it.
TEST_F(RegisterServiceTest, AnExistingUserOfThePhoneGetsANewCodeUnlessConfirmed) {
    const std::string failed =
        std::string("error: Registration Error / ") + RegisterServiceImpl::kRegistrationFailedMessage;
    struct Case {
        const char* what;
        // Answers the second pool request of a row, which exists only after the service has
        // handled the failed sign-up, so it must not run earlier.
        std::function<void()> answerResend;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"unconfirmed: a new code went out",
         [&] { pool->succeed("resendConfirmationCode", userpool::ResendConfirmationCodeResponse{}); },
         "alreadyRegisteredUnconfirmed"},
        {"confirmed",
         [&] {
             // This error tells that the user is confirmed, so the screen gets the
             // already-registered text. The limit error in the next row is passed on with its own
             // message instead.
             pool->fail<userpool::ResendConfirmationCodeResponse>("resendConfirmationCode", "InvalidParameterException",
                                                                  "User is already confirmed.");
         },
         std::string("error: Registration Error / ") + RegisterServiceImpl::kAlreadyRegisteredMessage},
        {"too many codes asked for",
         [&] {
             pool->fail<userpool::ResendConfirmationCodeResponse>("resendConfirmationCode", "LimitExceededException",
                                                                  "Attempt limit exceeded, please try after some time.");
         },
         "error: Registration Error / Attempt limit exceeded, please try after some time."},
        {"connection lost",
         [&] {
             pool->fail<userpool::ResendConfirmationCodeResponse>("resendConfirmationCode", std::nullopt, std::nullopt);
         },
         failed},
    };
    for (const auto& c : cases) {
        // The sign-up ends in two stages here: it fails because the user exists, the service then
        // asks for a new code, and the answer to that request decides the outcome.
        const auto outcome = signUpEndingWith([&] {
            pool->fail<userpool::SignUpResponse>("signup", "UsernameExistsException", "User already exists");
            // The service handles the failure asynchronously, so an immediate answer could find no
            // such request. A timeout leaves only this lambda, and the comparison of the outcome
            // then reports the row.
            ASSERT_TRUE(eventually([&] { return pool->callNames().back() == "resendConfirmationCode"; }));
            EXPECT_EQ(pool->last("resendConfirmationCode").args, std::vector<std::string>{"5551234567"});
            c.answerResend();
        });
        EXPECT_EQ(outcome, c.expected) << c.what;
    }
}

// The pool keeps the password of the sign-up that made the user: a second sign-up of the same phone
// goes on to the code screen with that one, not with the password it generated itself.
TEST_F(RegisterServiceTest, ASecondSignUpOfAnUnconfirmedPhoneKeepsThePoolsPassword) {
    // This accepted sign-up makes its password the one that the pool holds for the phone.
    EXPECT_EQ(signUpEndingWith([&] { pool->succeed("signup", signedUp(userpool::UserStatus::Unconfirmed)); }),
              "unconfirmed");
    // Taken from the pool's call, since signUpEndingWith() does not hand out the record it used;
    // index 0 is the user name and index 1 the password.
    const auto first = pool->last("signup").args[1];
    auto again = personWithPhone();
    service->generatePassword(again);
    // If the two were equal, the comparison at the end could not tell a restored password from an
    // untouched one.
    ASSERT_NE(again->password, first);
    service->validatePhone(again);
    pool->fail<userpool::SignUpResponse>("signup", "UsernameExistsException", "User already exists");
    ASSERT_TRUE(eventually([&] { return pool->callNames().back() == "resendConfirmationCode"; }));
    pool->succeed("resendConfirmationCode", userpool::ResendConfirmationCodeResponse{});
    // Two in all: "unconfirmed" from the first sign-up, then the outcome of this one.
    ASSERT_TRUE(eventually([&] { return screen->outcomes.size() == 2; }));
    EXPECT_EQ(screen->outcomes.events().back(), "alreadyRegisteredUnconfirmed");
    // The service writes the earlier password back into the record it was given, in place of the
    // generated one.
    EXPECT_EQ(again->password, first);

    // Another phone's user keeps the password its record holds.
    auto other = personWithPhone("5550001111");
    // No sign-up of this phone was accepted in this test, so there is no earlier password to
    // restore. The one remembered for 5551234567 must not be put into this record.
    other->password = "0therPw0rd";
    service->validatePhone(other);
    pool->fail<userpool::SignUpResponse>("signup", "UsernameExistsException", "User already exists");
    // Looking at the last call keeps the earlier resend from satisfying this wait, because
    // validatePhone() has added "signup" after it.
    ASSERT_TRUE(eventually([&] { return pool->callNames().back() == "resendConfirmationCode"; }));
    pool->succeed("resendConfirmationCode", userpool::ResendConfirmationCodeResponse{});
    ASSERT_TRUE(eventually([&] { return screen->outcomes.size() == 3; }));
    EXPECT_EQ(other->password, "0therPw0rd");
}

// The pool answers only after the second screen is registered, so the order is certain. The screen
// that was registered when the sign-up began must hear nothing.
TEST_F(RegisterServiceTest, SignUpOutcomeGoesToTheScreenRegisteredWhenItArrives) {
    service->validatePhone(personWithPhone());
    auto codeScreen = std::make_shared<RecordingScreen>();
    service->registerDelegate(codeScreen);
    pool->succeed("signup", signedUp(userpool::UserStatus::Unconfirmed));
    ASSERT_TRUE(eventually([&] { return codeScreen->outcomes.size() == 1; }));
    EXPECT_EQ(codeScreen->outcomes.events(), std::vector<std::string>{"unconfirmed"});
    EXPECT_EQ(screen->outcomes.size(), 0u);
}

// Calls the generator twice on one record, so the second call has an existing password to
// overwrite. A chance repeat among 62^10 possible passwords is too unlikely to matter.
TEST_F(RegisterServiceTest, GeneratedPasswordReplacesTheOneInTheRecord) {
    auto user = person();
    service->generatePassword(user);
    ASSERT_TRUE(user->password);
    // Copied out of the record, because the next call replaces it there.
    const std::string first = *user->password;
    service->generatePassword(user);
    ASSERT_EQ(user->password->size(), 10u);
    EXPECT_NE(*user->password, first);
    EXPECT_EQ(
        user->password->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
        std::string::npos);
}

// Without a registered user pool the sign-up cannot go out; the screen must still hear about it.
TEST(RegisterServiceWithoutPoolTest, SignUpReportsAnErrorInsteadOfHanging) {
    // This test does without the backend fixture, so it brings its own in-memory defaults, which
    // the sign-up consults for the referrer.
    foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
    auto service = RegisterServiceImpl::sharedInstance();
    auto screen = std::make_shared<RecordingScreen>();
    service->registerAlert(screen);
    service->registerDelegate(screen);
    service->validatePhone(personWithPhone());
    // Nothing in this test answers a request, so the outcome has to come from the service itself.
    ASSERT_TRUE(eventually([&] { return screen->outcomes.size() == 1; }));
    EXPECT_EQ(screen->outcomes.events()[0],
              std::string("error: Registration Error / ") + RegisterServiceImpl::kRegistrationFailedMessage);
    // The alert is shown once, as in an ordinary sign-up, even though no request can go out.
    EXPECT_EQ(screen->alerts.size(), 1u);
    // Takes the in-memory defaults out again, so that they do not carry over into tests that run
    // later.
    foundation::UserDefaults::setStandard(nullptr);
}

}  // namespace
