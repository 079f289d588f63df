#include "e2e/ScreenReaderTest.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/DamagedEntry.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

void ScreenReaderTest::SetUp() {
    for (const char* program : {"/usr/bin/orca", "/usr/bin/speech-dispatcher"})
        if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (tools/install-deps.sh)";
    const fs::path home = session.dataHome() / "listener";
    const fs::path config = home / "config" / "speech-dispatcher";
    fs::create_directories(config / "modules");
    spoken_ = home / "spoken.txt";
    // One voice, which writes what it is given to a file, one utterance a line; the audio it does
    // not use still has to open, so it goes nowhere.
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
    // The screen reader talks to the speech server through a gate that can hold it inside the
    // presentation of an utterance (holdReaderAt).
    gate_ = home / "gate";
    fs::create_directories(gate_);
    const fs::path gateSocket = gate_ / "speech.sock";
    session.startBeside({"/usr/bin/python3", QUILLMORET_E2E_SPEECH_GATE, gateSocket.string(), socket.string(), gate_.string()},
                        "gate.log");
    ASSERT_TRUE(WindowSession::waitUntil([&] { return fs::exists(gateSocket); }, 120)) << "the speech gate did not start";
    // In a process namespace of its own: the screen reader ends at once when it finds another of
    // its name running for the same user (a person's own, or another test's side by side), and
    // there it finds none. One of that name runs here beside it all along.
    const fs::path decoy = session.dataHome() / "decoy" / "orca";
    fs::create_directories(decoy.parent_path());
    fs::copy_file("/bin/sleep", decoy);
    session.startBeside({decoy.string(), "3600"}, "decoy.log");
    std::vector<std::string> reader = {"bwrap", "--dev-bind", "/", "/", "--proc", "/proc", "--unshare-pid",
                                       "--die-with-parent"};
    // (Its patience with a slow program: reader_site/sitecustomize.py.)
    std::vector<std::string> orca = {"SPEECHD_ADDRESS=unix_socket:" + gateSocket.string(),
                                     std::string("PYTHONPATH=") + QUILLMORET_E2E_READER_SITE,
                                     "QUILLMORET_E2E_READER_LAG=" + (gate_ / "lag").string(),
                                     "QUILLMORET_E2E_READER_SLOW=" + (gate_ / "slow").string(),
                                     "QUILLMORET_E2E_READER_PAUSE=" + (gate_ / "pause").string(), "orca", "--user-prefs",
                                     (home / "orca").string()};
    // To see why the reader said what it did: its own account of each event, beside what it said.
    if (std::getenv("QUILLMORET_E2E_READER_DEBUG")) orca.push_back("--debug-file=" + (home / "orca-debug.txt").string());
    for (const auto& arg : with(orca)) reader.push_back(arg);
    reader_ = session.startBeside(reader, "orca.log");
    // A screen reader that did not start says why in its own words, at once.
    bool ended = false;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (ended = session.besideEnded(reader_)) || said("Screen reader on"); }, 120) &&
                !ended)
        << "the screen reader did not start:\n" << testsupport::fileText(session.dataHome() / "orca.log") << heard();
    ASSERT_TRUE(saysSoon("Screen reader on")) << heard();
}

void ScreenReaderTest::TearDown() {
    // What the reader said and why, and what the program told, are kept beside the screenshots when
    // a test fails (and always with QUILLMORET_E2E_READER_DEBUG, which also has the reader give its
    // own account of each event).
    if (!HasFailure() && !std::getenv("QUILLMORET_E2E_READER_DEBUG")) return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path kept = screenshotFolder() / (std::string(test->test_suite_name()) + "." + test->name());
    fs::create_directories(kept);
    std::error_code error;
    const fs::path data = session.dataHome();
    for (const auto& file : {spoken_, spoken_.parent_path() / "orca-debug.txt", data / "focus-moves.txt", data / "gate.log",
                             data / "orca.log", data / "speech.log", data / "program.log"})
        fs::copy_file(file, kept / file.filename(), fs::copy_options::overwrite_existing, error);
}

void ScreenReaderTest::whileReaderStopped(const std::function<void()>& steps) {
    session.signalBeside(reader_, SIGSTOP);
    steps();
    session.signalBeside(reader_, SIGCONT);
}

void ScreenReaderTest::readerLags(int milliseconds) {
    if (milliseconds > 0) writeFile(gate_ / "lag", std::to_string(milliseconds));
    else fs::remove(gate_ / "lag");
}

void ScreenReaderTest::readerSlows(int milliseconds) {
    if (milliseconds > 0) writeFile(gate_ / "slow", std::to_string(milliseconds));
    else fs::remove(gate_ / "slow");
}

void ScreenReaderTest::readerPausesAtNextFocus(int milliseconds) { writeFile(gate_ / "pause", std::to_string(milliseconds)); }

void ScreenReaderTest::holdReaderAt(const std::string& words) { writeFile(gate_ / "hold", words); }

bool ScreenReaderTest::readerHeld() {
    return WindowSession::waitUntil([&] { return fs::exists(gate_ / "held"); }, 120);
}

void ScreenReaderTest::releaseReader() {
    fs::remove(gate_ / "hold");
}

bool ScreenReaderTest::said(const std::string& words) const {
    return heard().find(words, from_) != std::string::npos;
}

bool ScreenReaderTest::saidAlone(std::size_t mark, const std::string& words) const {
    return ("\n" + saidSince(mark)).find("\n" + words + "\n") != std::string::npos;
}

std::string ScreenReaderTest::heard() const {
    return fs::exists(spoken_) ? testsupport::fileText(spoken_) : std::string();
}

bool ScreenReaderTest::saysSoon(const std::string& words) {
    return WindowSession::waitUntil(
        [&] {
            const auto text = heard();
            const auto at = text.find(words, from_);
            if (at == std::string::npos) return false;
            from_ = at + words.size();
            return true;
        },
        120);
}

std::string ScreenReaderTest::saidSince(std::size_t mark) const {
    const auto text = heard();
    return mark < text.size() ? text.substr(mark) : std::string();
}

std::string ScreenReaderTest::saidBetween(std::size_t mark) const {
    const auto text = heard();
    return mark < from_ && from_ <= text.size() ? text.substr(mark, from_ - mark) : std::string();
}

int ScreenReaderTest::timesIn(const std::string& text, const std::string& words) {
    int count = 0;
    for (auto at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size())) ++count;
    return count;
}

void ScreenReaderTest::openRegistration() {
    ASSERT_TRUE(saysSoon("Sign In push button")) << heard();
    session.key("Tab");
    ASSERT_TRUE(saysSoon("Register push button")) << heard();
    session.key("Return");
    ASSERT_TRUE(saysSoon("Create account")) << heard();
}

void ScreenReaderTest::typeRegistrationForm() {
    for (const char* text : {"Pat", "Gomez", "2468", "pat@example.com"}) {
        session.key("Tab");
        session.type(text);
    }
    session.key("Tab");
    session.key("Return");
}

}  // namespace e2e
