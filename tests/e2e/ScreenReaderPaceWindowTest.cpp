// What a blind person hears does not depend on how far behind the screen reader runs. Each road is
// walked with the reader stopped while the program does what the keys asked (it then finds it all
// waiting, and reads each node as it has come to be), or held in the middle of reading the last
// screen while the next comes; it hears every screen's name and every text once, as a reader that
// keeps up does. Debian's screen reader runs beside the program with its speech going to a file,
// one utterance a line (ScreenReaderTest).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "e2e/ScreenReaderTest.h"
#include "platform/chat/Messenger.h"
#include "signin/ConfirmSignInViewController.h"
#include "signin/VerifyPhoneViewController.h"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr const char* kCreateAccount = "Create account";
// The Snapshot's outage line's first sentence, and its first question's explanation, as said.
constexpr const char* kOutage = "Quillmoret could not be reached.";
constexpr const char* kHousing = "Rent or mortgage each month.";

class ScreenReaderPaceWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderPaceWindowTest() : ScreenReaderTest("none") {
        servers.backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, R"({"eligible":true})"));
        servers.serveChat(chatDown_);
        const json budget = {{"questions",
                              {{{"id", "housing"}, {"name", "Housing"}, {"description", "Rent or <b>mortgage</b> each month."}},
                               {{"id", "debt"}, {"name", "Debt payments"}, {"description", "Minimum payments on cards."}}}}};
        servers.backend.handle("GET", "/v1/client/budget", [up = budgetUp_, body = budget.dump()](const RecordedRequest&) {
            return *up ? ScriptedResponse::json(200, body) : ScriptedResponse::reset();
        });
    }

    // Whether the program has told `text` on a node since `mark` (a size of the focus moves written
    // down), as it does to say a text: in the node's description, or in its name after its own.
    bool toldSince(std::size_t mark, const std::string& node, const std::string& text) const {
        const auto moves = session.focusMovesSince(mark);
        return moves.find("described\t" + node + "\t" + text) != std::string::npos ||
               moves.find("\t" + node + ", " + text) != std::string::npos;
    }
    std::size_t movesMark() const { return session.focusMovesSince(0).size(); }

    std::shared_ptr<std::atomic<bool>> chatDown_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> budgetUp_ = std::make_shared<std::atomic<bool>>(false);
};

// A screen's name is said once as it comes, whether the reader comes to the screen after the
// program has long settled there, or is still reading the last screen's control when the window
// takes the new screen's name. Its first control is said by name.
TEST_F(ScreenReaderPaceWindowTest, EachScreensNameIsSaidOnceHoweverLateTheReaderReads) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "pace-name-0-welcome")) << session.output();
    ASSERT_TRUE(saysSoon("Sign In push button")) << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Register push button")) << heard();

    // Stopped while Register opens Create account.
    const std::size_t late = mark();
    whileReaderStopped([&] {
        session.key("Return");
        ASSERT_TRUE(session.waitForFocus("^Back$"));
    });
    ASSERT_TRUE(saysSoon("Back push button")) << saidSince(late);
    EXPECT_EQ(timesIn(saidBetween(late), kCreateAccount), 1) << saidBetween(late);

    // Back on the welcome screen, held as it says Register while Return opens Create account again.
    const std::size_t held = mark();
    holdReaderAt("Register push button");
    session.key("Escape");
    ASSERT_TRUE(readerHeld()) << saidSince(held);
    session.key("Return");
    ASSERT_TRUE(session.waitForFocus("^Back$"));
    releaseReader();
    ASSERT_TRUE(saysSoon("Back push button")) << saidSince(held);
    EXPECT_EQ(timesIn(saidBetween(held), kCreateAccount), 1) << saidBetween(held);
}

// An error that comes on the control pressed is said once, with the reader keeping up and with it
// stopped from before the focus came to that control. The field before it is said as the focus
// comes, with the reader behind.
TEST_F(ScreenReaderPaceWindowTest, AnErrorOnTheControlPressedIsSaidOnce) {
    const std::string error = VerifyPhoneViewController::kIncompleteMessage;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "pace-error-0-welcome")) << session.output();
    openRegistration();
    if (HasFatalFailure()) return;
    typeRegistrationForm();
    const json phoneScreen = {{{"role", "text"}, {"name", "Mobile Number"}},
                              {{"role", "push button"}, {"name", "Back"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(phoneScreen.dump()), "") << heard();
    ASSERT_TRUE(session.recordFocusMoves());
    // The field is filled ("+1 ") as the focus comes to it: a reader 80 ms behind, taking that up
    // after the focus, still says the field.
    readerLags(80);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Mobile Number")) << heard();
    readerLags(0);
    session.type("555123");
    // Keeping up: Register, then its error.
    const std::size_t quick = mark();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Register push button")) << saidSince(quick);
    session.key("Return");
    ASSERT_TRUE(saysSoon(error)) << saidSince(quick);
    // Back into the field, then Tab and Return with the reader stopped until the program has said it.
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Mobile Number")) << saidSince(quick);
    const std::size_t late = mark();
    const std::size_t moves = movesMark();
    whileReaderStopped([&] {
        session.key("Tab");
        ASSERT_TRUE(session.waitForFocus("^Register$"));
        session.key("Return");
        ASSERT_TRUE(WindowSession::waitUntil([&] { return toldSince(moves, "Register", error); }, 120));
    });
    ASSERT_TRUE(saysSoon(error)) << saidSince(late);
    // Escape goes back to the form, on its Next: what was said of the phone screen ends there.
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Next push button")) << saidSince(late);
    EXPECT_EQ(timesIn(saidBetween(quick), error), 2) << saidBetween(quick);
    EXPECT_EQ(timesIn(saidBetween(late), error), 1) << saidBetween(late);
}

// A code typed as soon as the code screen shows, while the reader is still far behind, with the
// phone number typed, corrected and typed again and the change of screens waiting in its queue:
// when it catches up it says that the code was wrong, once. (With that many events waiting it
// handles them as a flood: it passes over the changes of every node but the one it still has as
// focused, the phone field, and so over any change of the first box made before it comes to it.)
TEST_F(ScreenReaderPaceWindowTest, AWrongCodeTypedAsTheCodeScreenComesIsSaidOnceByAReaderFarBehind) {
    const std::string error = ConfirmSignInViewController::kConfirmFailedMessage;
    const std::string phone = LocalServers::kUsername;
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "pace-code-0-welcome")) << session.output();
    ASSERT_TRUE(saysSoon("Sign In push button")) << heard();
    ASSERT_TRUE(session.recordFocusMoves());
    session.click(187, 562);
    ASSERT_TRUE(LocalServers::waitForSignInScreen(session, "pace-code-1-signin"));
    session.click(187, 246);
    ASSERT_TRUE(saysSoon("Mobile number")) << heard();
    const std::size_t late = mark();
    const std::size_t moves = movesMark();
    // From here the reader takes the program's events in but takes up none of them.
    readerSlows(3600 * 1000);
    session.type(phone);
    for (std::size_t digit = 0; digit < phone.size(); ++digit) session.key("BackSpace");
    session.type(phone);
    session.click(187, 342);
    ASSERT_TRUE(LocalServers::waitForCodeScreen(session, "pace-code-2-code")) << session.output();
    session.type("111111");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return toldSince(moves, "Digit 1 of 6", error); }, 120))
        << session.focusMovesSince(moves);
    readerSlows(0);
    ASSERT_TRUE(saysSoon(error)) << saidSince(late) << "\nwhat the program told:\n" << session.focusMovesSince(moves);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Digit 2 of 6")) << saidSince(late);
    EXPECT_EQ(timesIn(saidBetween(late), error), 1) << saidBetween(late);
}

// What the messenger says as it opens is said once with the reader stopped while it opens: that
// its service cannot be reached, and how many messages came while it was closed. (Few messages
// come meanwhile: a screen reader that finds very many events waiting passes over the changes of
// nodes that do not have its focus yet, whatever they say.)
TEST_F(ScreenReaderPaceWindowTest, WhatTheMessengerSaysAsItOpensIsSaidOnce) {
    *chatDown_ = true;
    session.launch();
    LocalServers::signIn(session, "pace-chat");
    if (HasFatalFailure()) return;
    ASSERT_GE(LocalServers::waitForHomePage(session, "pace-chat-1-home").top, 0) << session.output();
    ASSERT_TRUE(session.recordFocusMoves());
    // The service down: opened with the reader stopped until the line is said.
    const std::size_t down = mark();
    std::size_t moves = movesMark();
    readerSlows(3600 * 1000);
    EXPECT_EQ(session.invokeAgain({"goquillmoret://chat"}), 0);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return toldSince(moves, "Message", chat::Messenger::kUnreachable); }, 120));
    session.type("Is anyone there to help me with my budget today");
    readerSlows(0);
    ASSERT_TRUE(saysSoon(chat::Messenger::kUnreachable)) << saidSince(down);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Send push button")) << saidSince(down);
    EXPECT_EQ(timesIn(saidBetween(down), chat::Messenger::kUnreachable), 1) << saidBetween(down);
    session.key("Escape");
    ASSERT_GE(LocalServers::waitForHomePage(session, "pace-chat-2-home").top, 0) << session.output();

    // The service back: opened and closed once; three replies while it is closed, then opened with
    // the reader stopped until the count is said.
    *chatDown_ = false;
    EXPECT_EQ(session.invokeAgain({"goquillmoret://chat"}), 0);
    // (The line of the outage before shows until the service's first answer: a field that the
    // focus came to as it showed holds it after its name while the focus stays.)
    const json greeted = {{{"role", "label"}, {"name_pattern", "^Say hello"}},
                          {{"name_pattern", withItsText("Message")}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(greeted.dump()), "");
    // Closed, the field's own name given back is no news: the reader goes on to the home screen.
    const std::size_t closed = mark();
    session.key("Escape");
    ASSERT_GE(LocalServers::waitForHomePage(session, "pace-chat-3-home").top, 0) << session.output();
    ASSERT_TRUE(saysSoon("Profile push button")) << saidSince(closed);
    EXPECT_EQ(timesIn(saidBetween(closed), "Message"), 0) << saidBetween(closed);
    for (int reply = 1; reply <= 3; ++reply) servers.assistantSays("Answer number " + std::to_string(reply));
    const std::string count = "3 new messages, the first from Financial Assistant at ";
    const std::size_t away = mark();
    moves = movesMark();
    whileReaderStopped([&] {
        EXPECT_EQ(session.invokeAgain({"goquillmoret://chat"}), 0);
        ASSERT_TRUE(WindowSession::waitUntil([&] { return toldSince(moves, "Message", count); }, 120));
    });
    ASSERT_TRUE(saysSoon(count)) << saidSince(away);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Send push button")) << saidSince(away);
    EXPECT_EQ(timesIn(saidBetween(away), count), 1) << saidBetween(away);
}

// The Snapshot's first question comes with its explanation said once, with the reader stopped
// while it comes: from Try again once the service is back (and no word of the button that becomes
// Start as the question comes), and from Start.
TEST_F(ScreenReaderPaceWindowTest, TheSnapshotsFirstQuestionIsSaidOnceWithItsExplanation) {
    session.launch();
    LocalServers::signIn(session, "pace-budget");
    if (HasFatalFailure()) return;
    ASSERT_GE(LocalServers::waitForHomePage(session, "pace-budget-1-home").top, 0) << session.output();
    const std::size_t snapshot = mark();
    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    ASSERT_TRUE(saysSoon(kOutage)) << saidSince(snapshot);
    ASSERT_TRUE(session.waitForFocus(withItsText("Close"))) << saidSince(snapshot);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Try again push button")) << saidSince(snapshot);
    *budgetUp_ = true;
    const auto firstQuestion = [&](const std::string& road) {
        const std::size_t late = mark();
        whileReaderStopped([&] {
            session.key("Return");
            const json question = {{{"name", "Housing"}, {"states", {"focused"}}, {"description", kHousing}}};
            ASSERT_EQ(session.waitForAccessible(question.dump()), "");
        });
        ASSERT_TRUE(saysSoon(kHousing)) << road << ":\n" << saidSince(late);
        session.key("Tab");
        ASSERT_TRUE(saysSoon("Next push button")) << road << ":\n" << saidSince(late);
        EXPECT_EQ(timesIn(saidBetween(late), kHousing), 1) << road << ":\n" << saidBetween(late);
        EXPECT_EQ(timesIn(saidBetween(late), "Start"), 0) << road << ":\n" << saidBetween(late);
    };
    firstQuestion("from Try again");
    if (HasFatalFailure()) return;
    // Escape goes back to the invitation, on the button pressed, which is Start by now.
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Start push button")) << heard();
    ASSERT_TRUE(session.waitForFocus("^Start$")) << heard();
    firstQuestion("from Start");
}

// A reader short of processor time, spending some tens of milliseconds on each event, hears the
// Snapshot's first question's explanation once after Start. It takes up an event of the program
// only after those before it, and asks the program as it is by then: a change the field sent just
// before its focus would be read after the focus, as news of the field it has come to.
TEST_F(ScreenReaderPaceWindowTest, TheSnapshotsFirstQuestionIsSaidOnceToAReaderShortOfProcessorTime) {
    session.launch();
    LocalServers::signIn(session, "pace-slow");
    if (HasFatalFailure()) return;
    ASSERT_GE(LocalServers::waitForHomePage(session, "pace-slow-1-home").top, 0) << session.output();
    // The first question, through Try again once the service is back (the way to Start).
    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    ASSERT_TRUE(saysSoon(kOutage)) << heard();
    ASSERT_TRUE(session.waitForFocus(withItsText("Close"))) << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Try again push button")) << heard();
    *budgetUp_ = true;
    session.key("Return");
    ASSERT_TRUE(saysSoon(kHousing)) << heard();
    // A reader a little behind, as on a busy machine: it spends some tens of milliseconds on each
    // event before it starts on it, and reads the question as it is by then.
    for (const int lag : {20, 40, 80, 160}) {
        const std::string road = "from Start, the reader " + std::to_string(lag) + " ms behind";
        session.key("Escape");
        ASSERT_TRUE(saysSoon("Start push button")) << road << ":\n" << heard();
        ASSERT_TRUE(session.waitForFocus("^Start$")) << heard();
        readerLags(lag);
        const std::size_t late = mark();
        session.key("Return");
        ASSERT_TRUE(saysSoon(kHousing)) << road << ":\n" << saidSince(late);
        session.key("Tab");
        ASSERT_TRUE(saysSoon("Next push button")) << road << ":\n" << saidSince(late);
        readerLags(0);
        EXPECT_EQ(timesIn(saidBetween(late), kHousing), 1) << road << ":\n" << saidBetween(late);
        EXPECT_EQ(timesIn(saidBetween(late), "Housing"), 1) << road << ":\n" << saidBetween(late);
    }
}

}  // namespace
}  // namespace e2e
