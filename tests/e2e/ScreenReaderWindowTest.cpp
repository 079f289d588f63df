// The window as a blind person hears it: Debian's screen reader runs beside the program with its
// speech going to a file through a speech server whose only voice writes each utterance down, and
// the test walks from the welcome screen to Create account and back, registers up to a wrong code
// and backs out, signs in with a wrong code first, goes through the home page's buttons with Tab,
// opens the messenger, closes it and opens it again after many replies, opens the in-app browser,
// whose PIN it types into, and shares an invitation from the Invite tab, checking what the screen
// reader said at each step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "e2e/ScreenReaderTest.h"
#include "signin/ConfirmRegisterViewController.h"
#include "signin/ConfirmSignInViewController.h"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::ScriptedResponse;

class ScreenReaderWindowTest : public ScreenReaderTest {
  protected:
    ScreenReaderWindowTest() : ScreenReaderTest("none") {}
};

TEST_F(ScreenReaderWindowTest, ScreensWrongCodesPageButtonsAReplyTheBrowserAndTheShareSheetAreSaidButNoPasswordCharacter) {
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

    // Registration with the keys, through the form and the phone number to the code screen: a
    // wrong code's error is said there as on sign-in's; Escape goes back screen by screen.
    servers.backend.respond("POST", "/v1/client/precheck", ScriptedResponse::json(200, R"({"eligible":true})"));
    session.key("Return");
    ASSERT_TRUE(saysSoon("Create account")) << heard();
    typeRegistrationForm();
    const json phoneScreen = {{{"role", "text"}, {"name", "Mobile Number"}},
                              {{"role", "push button"}, {"name", "Back"}, {"states", {"focused"}}}};
    ASSERT_EQ(session.waitForAccessible(phoneScreen.dump()), "") << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Mobile Number")) << heard();
    session.type(LocalServers::kUsername);
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Register push button")) << heard();
    session.key("Return");
    ASSERT_TRUE(LocalServers::waitForCodeScreen(session, "reader-1-registration-code")) << session.output();
    const std::size_t registering = heard().size();
    from_ = registering;
    session.type("111111");
    ASSERT_TRUE(saysSoon(ConfirmRegisterViewController::kConfirmFailedMessage)) << saidSince(registering);
    for (const char* back : {"Register push button", "Next push button", "Register push button"}) {
        session.key("Escape");
        ASSERT_TRUE(saysSoon(back)) << saidSince(registering);
    }
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "reader-1-welcome-after-registration")) << heard();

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
    // A reply while the person is in the field is said, who answered and what, and the focus stays
    // (the field just come to, the reply goes after its name while the focus stays).
    const std::size_t replied = heard().size();
    from_ = replied;
    servers.assistantSays("Your rent is covered this month.");
    ASSERT_TRUE(saysSoon("Your rent is covered this month")) << saidSince(replied);
    EXPECT_NE(saidSince(replied).find("Financial Assistant"), std::string::npos) << saidSince(replied);
    ASSERT_TRUE(session.waitForFocus(withItsText("Message"))) << saidSince(replied);
    // Shift+Tab goes back into the conversation, onto the newest message, which is read with who
    // wrote it and when.
    const std::size_t reading = heard().size();
    from_ = reading;
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("Financial Assistant, ")) << saidSince(reading);
    ASSERT_TRUE(saysSoon(": Your rent is covered this month")) << saidSince(reading);
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Chat push button")) << saidSince(chat);
    // Many replies while it is closed, two of them long: opened again, it says how many came and
    // where reading starts, not every text; Shift+Tab goes back to the line that counts them, and
    // on into the conversation, on the first of them.
    for (int reply = 2; reply <= 61; ++reply)
        servers.assistantSays(reply == 30 || reply == 31 ? "A long answer " + std::to_string(reply) + ":" + std::string(3400, 'x')
                                                         : "Answer number " + std::to_string(reply));
    const std::size_t back = heard().size();
    from_ = back;
    session.key("Return");
    ASSERT_TRUE(saysSoon("60 new messages, the first from Financial Assistant at ")) << saidSince(back);
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon("60 new messages push button")) << saidSince(back);
    session.key("shift+Tab");
    ASSERT_TRUE(saysSoon(": Answer number 2")) << saidSince(back);
    for (const char* unread : {"Answer number 3", "A long answer", "Answer number 61"})
        EXPECT_EQ(saidSince(back).find(unread), std::string::npos) << saidSince(back);
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Chat push button")) << saidSince(back);
    EXPECT_EQ(timesIn(saidBetween(back), "60 new messages, the first"), 1) << saidBetween(back);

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

    // The browser closed, the focus is back on the page's Link; on past Log out to the tab bar,
    // the Invite tab, and back up to its Invite button.
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Link push button")) << saidSince(browser);
    const std::size_t invite = heard().size();
    from_ = invite;
    for (const char* control : {"Log out push button", "Home page tab", "Chat with your Financial Assistant", "Invite page tab"}) {
        session.key("Tab");
        ASSERT_TRUE(saysSoon(control)) << saidSince(invite);
    }
    session.key("Return");
    for (const char* control : {"Chat with your Financial Assistant", "Home page tab", "Invite push button"}) {
        session.key("shift+Tab");
        ASSERT_TRUE(saysSoon(control)) << saidSince(invite);
    }
    // The share sheet: the text it shares is said as it comes up, and the focus is on its Copy.
    const std::size_t sheet = heard().size();
    from_ = sheet;
    session.key("Return");
    const std::string name = std::string(LocalServers::kGivenName) + " " + LocalServers::kFamilyName;
    ASSERT_TRUE(saysSoon(name + " is inviting you to Quillmoret")) << saidSince(sheet);
    ASSERT_TRUE(saysSoon("to connect with your Quillmoret Financial Assistant!")) << saidSince(sheet);
    ASSERT_TRUE(saysSoon("Copy push button")) << saidSince(sheet);
    // Escape closes it, and the focus is back on Invite.
    session.key("Escape");
    ASSERT_TRUE(saysSoon("Invite push button")) << saidSince(sheet);
}

}  // namespace
}  // namespace e2e
