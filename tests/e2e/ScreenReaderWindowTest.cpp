// The window as a blind person hears it: Debian's screen reader runs beside the program with its
// speech going to a file through a speech server whose only voice writes each utterance down, and
// the test walks from the welcome screen to Create account and back, signs in with a wrong code
// first, goes through the home page's buttons with Tab, opens the messenger and closes it, and opens
// the in-app browser, whose PIN it types into, checking what the screen reader said at each step.
#include <gtest/gtest.h>

#include <string>

#include "e2e/ScreenReaderTest.h"
#include "signin/ConfirmSignInViewController.h"

namespace e2e {
namespace {

class ScreenReaderWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderWindowTest() : ScreenReaderTest("none") {}
};

TEST_F(ScreenReaderWindowTest, ScreensAWrongCodePageButtonsAReplyAndTheBrowserAreSaidButNoPasswordCharacter) {
    servers.serveChat();
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "reader-0-welcome")) << session.output();
    // The welcome screen comes up with the focus on Sign In; Tab goes on to Register.
    ASSERT_TRUE(saysSoon("Sign In")) << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Register")) << heard();
    // Register opens Create account; Escape brings the welcome screen back.
    session.key("Return");
    ASSERT_TRUE(saysSoon("Create account")) << heard();
    session.key("Escape");
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "reader-1-welcome-again")) << heard();

    // A wrong code: the error is said as it appears, while the focus goes back to the first box.
    LocalServers::signIn(session, "reader", LocalServers::kUsername, [] { return "111111"; });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(saysSoon(ConfirmSignInViewController::kConfirmFailedMessage)) << heard();
    session.type("123456");
    ASSERT_GE(LocalServers::waitForHomePage(session, "reader-2-home").top, 0) << session.output();
    // Tab goes into the page: each of the page's buttons is said by its name and as a button, not
    // as the page.
    const std::size_t page = heard().size();
    from_ = page;
    for (const char* button : {"Chat", "Link", "Log out"}) {
        session.key("Tab");
        ASSERT_TRUE(saysSoon(std::string(button) + " push button")) << saidSince(page);
    }
    EXPECT_EQ(saidSince(page).find("Web page"), std::string::npos) << saidSince(page);

    // The messenger opens from the page's Chat: the window's new name is said, then its field;
    // Escape closes it, and the focus is back on Chat.
    for (const char* button : {"Link", "Chat"}) {
        session.key("shift+Tab");
        ASSERT_TRUE(saysSoon(std::string(button) + " push button")) << saidSince(page);
    }
    const std::size_t chat = heard().size();
    from_ = chat;
    session.key("Return");
    ASSERT_TRUE(saysSoon("Your Financial Assistant")) << saidSince(chat);
    ASSERT_TRUE(saysSoon("Message")) << saidSince(chat);
    // A reply while the person is in the field is said, who answered and what, and the focus stays.
    const std::size_t replied = heard().size();
    from_ = replied;
    servers.assistantSays("Your rent is covered this month.");
    ASSERT_TRUE(saysSoon("Your rent is covered this month")) << saidSince(replied);
    EXPECT_NE(saidSince(replied).find("Financial Assistant"), std::string::npos) << saidSince(replied);
    ASSERT_TRUE(session.waitForFocus("^Message$")) << saidSince(replied);
    // Shift+Tab goes back into the conversation, onto the newest message, which is read with who
    // wrote it and when.
    const std::size_t reading = heard().size();
    from_ = reading;
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Financial Assistant, ")) << saidSince(reading);
    ASSERT_TRUE(saysSoon(": Your rent is covered this month")) << saidSince(reading);
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Chat push button")) << saidSince(chat);

    // The in-app browser opens with the focus on Close.
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Link push button")) << saidSince(page);
    const std::size_t browser = heard().size();
    from_ = browser;
    session.key("Return");
    ASSERT_TRUE(saysSoon("Close push button")) << saidSince(browser);
    // (Its page is in once its own text is listed: a page still loading has no control to take
    // the focus, and only the page as a whole can hold it.)
    const std::string outside = R"([{"role": "label", "name": "No cards here", "within": "Web page"}])";
    ASSERT_EQ(session.waitForAccessible(outside), "");
    // Through its page to the PIN, a password: what is typed into it is never said.
    for (const char* control : {"Chat push button", "Link push button", "Log out push button", "Note", "PIN"}) {
        session.key("Tab");
        ASSERT_TRUE(saysSoon(control)) << saidSince(browser);
    }
    const std::size_t typed = heard().size();
    from_ = typed;
    session.type("98");
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Note")) << saidSince(typed);
    for (const char* digit : {"9", "8", "4321"}) EXPECT_FALSE(saidAlone(typed, digit)) << saidSince(typed);
    EXPECT_EQ(saidSince(browser).find("Web page"), std::string::npos) << saidSince(browser);
}

}  // namespace
}  // namespace e2e
