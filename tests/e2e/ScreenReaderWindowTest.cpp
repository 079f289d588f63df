// The window as a blind person hears it: Debian's screen reader runs beside the program with its
// speech going to a file through a speech server whose only voice writes each utterance down, and
// the test walks from the welcome screen to Create account and back, signs in, and goes through
// the home page's buttons with Tab, checking what the screen reader said at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"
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
        // Run by the interpreter, not by its own name: the screen reader refuses to start when
        // another of its name runs for the same user (another test's, side by side).
        session.startBeside(with({"/usr/bin/python3", "/usr/bin/orca", "--user-prefs", (home / "orca").string()}),
                            "orca.log");
        ASSERT_TRUE(saysSoon("Screen reader on")) << heard();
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

TEST_F(ScreenReaderWindowTest, WelcomeCreateAccountAndTheHomePageButtonsAreSaid) {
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

    LocalServers::signIn(session, "reader");
    if (HasFatalFailure()) return;
    ASSERT_GE(LocalServers::waitForHomePage(session, "reader-2-home").top, 0) << session.output();
    // Home comes up with the focus on its page: each of the page's buttons is said by its name and
    // as a button, not as the page.
    const std::size_t page = heard().size();
    from_ = page;
    for (const char* button : {"Chat", "Link", "Log out"}) {
        session.key("Tab");
        ASSERT_TRUE(saysSoon(std::string(button) + " push button")) << heard();
    }
    EXPECT_EQ(saidSince(page).find("Web page"), std::string::npos) << saidSince(page);
}

}  // namespace
}  // namespace e2e
