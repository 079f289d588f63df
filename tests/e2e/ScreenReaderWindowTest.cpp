// The window as a blind person hears it: Debian's screen reader runs beside the program with its
// speech going to a file through a speech server whose only voice writes each utterance down, and
// the test walks from the welcome screen to Create account and back, signs in with a wrong code
// first, goes through the home page's buttons with Tab, opens the messenger and closes it, and opens
// the in-app browser, whose PIN it types into, checking what the screen reader said at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"
#include "signin/ConfirmSignInViewController.h"
#include "support/DamagedEntry.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class ScreenReaderWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/orca", "/usr/bin/speech-dispatcher"})
            if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (tools/install-deps.sh)";
        const fs::path home = session.dataHome() / "listener";
        const fs::path config = home / "config" / "speech-dispatcher";
        fs::create_directories(config / "modules");
        spoken_ = home / "spoken.txt";
        // One voice, which writes what it is given to a file, one utterance a line; the audio it
        // does not use still has to open, so it goes nowhere.
        writeFile(config / "speechd.conf", "AudioOutputMethod \"alsa\"\n"
                                                        "AddModule \"writer\" \"sd_generic\" \"writer.conf\"\n"
                                                        "DefaultModule writer\n"
                                                        "LanguageDefaultModule \"en\" \"writer\"\n");
        writeFile(config / "modules" / "writer.conf",
                               "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + spoken_.string() + "\"\n"
                               "GenericCmdDependency \"printf\"\n"
                               "AddVoice \"en\" \"MALE1\" \"default\"\n");
        writeFile(home / ".asoundrc", "pcm.!default { type null }\n");
        const std::vector<std::string> env = {"env", "HOME=" + home.string(),
                                              "XDG_CONFIG_HOME=" + (home / "config").string(),
                                              "XDG_RUNTIME_DIR=" + (session.dataHome() / "runtime").string()};
        auto with = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), env.begin(), env.end());
            return argv;
        };
        session.startBeside(with({"speech-dispatcher", "--run-single", "--timeout", "3600"}), "speech.log");
        const auto socket = session.dataHome() / "runtime" / "speech-dispatcher" / "speechd.sock";
        ASSERT_TRUE(WindowSession::waitUntil([&] { return fs::exists(socket); }, 120)) << "the speech server did not start";
        // In a process namespace of its own: the screen reader ends at once when it finds another
        // of its name running for the same user (a person's own, or another test's side by side),
        // and there it finds none. One of that name runs here beside it all along.
        const fs::path decoy = session.dataHome() / "decoy" / "orca";
        fs::create_directories(decoy.parent_path());
        fs::copy_file("/bin/sleep", decoy);
        session.startBeside({decoy.string(), "3600"}, "decoy.log");
        std::vector<std::string> reader = {"bwrap", "--dev-bind", "/", "/", "--proc", "/proc", "--unshare-pid",
                                           "--die-with-parent"};
        for (const auto& arg : with({"orca", "--user-prefs", (home / "orca").string()})) reader.push_back(arg);
        const auto orca = session.startBeside(reader, "orca.log");
        // A screen reader that did not start says why in its own words, at once.
        bool ended = false;
        ASSERT_TRUE(WindowSession::waitUntil([&] { return (ended = session.besideEnded(orca)) || said("Screen reader on"); }, 120) &&
                    !ended)
            << "the screen reader did not start:\n" << testsupport::fileText(session.dataHome() / "orca.log") << heard();
        ASSERT_TRUE(saysSoon("Screen reader on")) << heard();
    }

    bool said(const std::string& words) const { return heard().find(words, from_) != std::string::npos; }
    // Whether `words` was said as an utterance of its own after `mark`.
    bool saidAlone(std::size_t mark, const std::string& words) const {
        return ("\n" + saidSince(mark)).find("\n" + words + "\n") != std::string::npos;
    }

    // Everything said so far, one utterance a line.
    std::string heard() const { return fs::exists(spoken_) ? testsupport::fileText(spoken_) : std::string(); }
    // Waits until the screen reader has said `words` since the last wait that found what it asked.
    bool saysSoon(const std::string& words) {
        const bool said = WindowSession::waitUntil(
            [&] {
                const auto text = heard();
                const auto at = text.find(words, from_);
                if (at == std::string::npos) return false;
                from_ = at + words.size();
                return true;
            },
            120);
        return said;
    }
    // What was said after `mark` (an offset into heard()).
    std::string saidSince(std::size_t mark) const {
        const auto text = heard();
        return mark < text.size() ? text.substr(mark) : std::string();
    }

    LocalServers servers{"none"};
    WindowSession session;
    fs::path spoken_;
    std::size_t from_ = 0;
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
