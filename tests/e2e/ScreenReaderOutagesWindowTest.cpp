// Errors and outages as a blind person hears them: a wrong code typed a second time, the
// messenger's problem line as it opens and as another takes its place, and the Financial
// Snapshot with its service down, back, and its questions. Debian's screen reader runs beside the
// program with its speech going to a file, one utterance a line (ScreenReaderTest).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "e2e/ScreenReaderTest.h"
#include "platform/chat/Messenger.h"
#include "signin/ConfirmSignInViewController.h"
#include "snapshot/BudgetIntroViewController.h"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

// The outage line's first sentence (the screen reader says each sentence on its own).
constexpr const char* kOutage = "Quillmoret could not be reached.";

class ScreenReaderOutagesWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderOutagesWindowTest() : ScreenReaderTest("none") {
        // The messenger's service and the budget service fail or answer as the test says.
        for (const char* path : {"/chat/user", "/chat/conversation"}) {
            for (const char* method : {"GET", "PUT"}) {
                servers.backend.handle(method, path, [chat = chat_](const RecordedRequest&) {
                    return *chat == Chat::unreachable ? ScriptedResponse::reset() : ScriptedResponse::json(500, "{}");
                });
            }
        }
        const json budget = {{"questions",
                              {{{"id", "housing"}, {"name", "Housing"}, {"description", "Rent or <b>mortgage</b> each month."}},
                               {{"id", "debt"}, {"name", "Debt payments"}, {"description", "Minimum payments on cards."}}}}};
        servers.backend.handle("GET", "/v1/client/budget", [up = budgetUp_, body = budget.dump()](const RecordedRequest&) {
            return *up ? ScriptedResponse::json(200, body) : ScriptedResponse::reset();
        });
    }

    enum class Chat { unreachable, faulty };
    std::shared_ptr<std::atomic<Chat>> chat_ = std::make_shared<std::atomic<Chat>>(Chat::unreachable);
    std::shared_ptr<std::atomic<bool>> budgetUp_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ScreenReaderOutagesWindowTest, ErrorsAreSaidOnceAndAgainWhenReplacedAndTheSnapshotSaysItsOutageAndQuestions) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "outages-0-welcome")) << session.output();

    // A second wrong code: its error is said once, as the first was, with the first box that the
    // focus goes back to (and the next box, Tab away, ends what was said of it).
    ASSERT_TRUE(session.recordFocusMoves());
    LocalServers::signIn(session, "outages", LocalServers::kUsername, [] { return "111111"; });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(saysSoon(ConfirmSignInViewController::kConfirmFailedMessage)) << heard() << session.output();
    const std::size_t second = heard().size();
    from_ = second;
    session.type("111111");
    ASSERT_TRUE(saysSoon(ConfirmSignInViewController::kConfirmFailedMessage)) << saidSince(second);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Digit 2 of 6")) << saidSince(second);
    EXPECT_EQ(timesIn(saidBetween(second), ConfirmSignInViewController::kConfirmFailedMessage), 1)
        << saidBetween(second) << "\nwhat the program told:\n" << session.focusMovesSince(0) << "\neverything said:\n" << heard();
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Digit 1 of 6")) << saidSince(second);
    session.type("123456");
    ASSERT_GE(LocalServers::waitForHomePage(session, "outages-1-home").top, 0) << session.output();

    // The messenger's problem line: said as it comes while the panel is open, and again when
    // another line takes its place, while the focus stays on the field; reopened while the service
    // still fails, the line it opens with is said once, with the field. Escape closes the messenger.
    const auto closeMessenger = [&](std::size_t mark, const std::string& shot) {
        // (The line the panel opened with may still be in its name.)
        const json field = {{{"name_pattern", withItsText("Message")}, {"states", {"focused"}}}};
        EXPECT_EQ(session.waitForAccessible(field.dump()), "") << saidSince(mark);
        session.key("Escape");
        ASSERT_GE(LocalServers::waitForHomePage(session, shot).top, 0) << session.output();
    };
    const std::size_t chat = heard().size();
    from_ = chat;
    EXPECT_EQ(session.invokeAgain({"goquillmoret://chat"}), 0);
    ASSERT_TRUE(saysSoon(chat::Messenger::kUnreachable)) << saidSince(chat);
    *chat_ = Chat::faulty;
    // (Said as two sentences: the line's first words are enough.)
    ASSERT_TRUE(saysSoon("service made an error")) << saidSince(chat);
    closeMessenger(chat, "outages-2-home");
    if (HasFatalFailure()) return;
    const std::size_t reopened = heard().size();
    from_ = reopened;
    EXPECT_EQ(session.invokeAgain({"goquillmoret://chat"}), 0);
    ASSERT_TRUE(saysSoon("service made an error")) << saidSince(reopened);
    *chat_ = Chat::unreachable;
    ASSERT_TRUE(saysSoon(chat::Messenger::kUnreachable)) << saidSince(reopened);
    EXPECT_EQ(timesIn(saidBetween(reopened), "service made an error"), 1) << saidBetween(reopened);
    closeMessenger(reopened, "outages-3-home");
    if (HasFatalFailure()) return;

    // The Snapshot with its service down: its name once, and the outage line where the invitation
    // would be; Try again that fails again says the line again.
    const std::size_t snapshot = heard().size();
    from_ = snapshot;
    EXPECT_EQ(session.invokeAgain({"goquillmoret://budget"}), 0);
    ASSERT_TRUE(saysSoon(kOutage)) << saidSince(snapshot);
    EXPECT_EQ(timesIn(saidBetween(snapshot), BudgetIntroViewController::kIntroTitle), 1) << saidBetween(snapshot);
    ASSERT_TRUE(session.waitForFocus(withItsText("Close"))) << saidSince(snapshot);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Try again push button")) << saidSince(snapshot);
    session.key("Return");
    ASSERT_TRUE(saysSoon(kOutage)) << saidSince(snapshot);

    // The service is back: one Return on Try again opens the first question (the retry goes on to
    // the questions by itself), said with what it covers; Next goes on to the second.
    *budgetUp_ = true;
    const std::size_t questions = heard().size();
    from_ = questions;
    session.key("Return");
    ASSERT_TRUE(saysSoon("Housing")) << saidSince(questions);
    ASSERT_TRUE(saysSoon("Rent or mortgage each month.")) << saidSince(questions);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Next push button")) << saidSince(questions);
    EXPECT_EQ(saidBetween(questions).find("Debt payments"), std::string::npos) << "a single Return went past the first question";
    EXPECT_EQ(saidBetween(questions).find(BudgetIntroViewController::kIntroSubtitle), std::string::npos)
        << "the invitation put back behind the editor was said on it";
    session.key("Return");
    ASSERT_TRUE(saysSoon("Debt payments")) << saidSince(questions);
    ASSERT_TRUE(saysSoon("Minimum payments on cards.")) << saidSince(questions);
}

}  // namespace
}  // namespace e2e
