#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"

namespace e2e {

// The window as a blind person hears it: Debian's screen reader runs beside the program with its
// speech going to a file through a speech server whose only voice writes each utterance down, one
// a line. The program's servers are LocalServers with `surveyType`.
class ScreenReaderTest : public ::testing::Test {
  protected:
    explicit ScreenReaderTest(const std::string& surveyType) : servers(surveyType) {}
    // Starts the speech server and the screen reader, and waits until it says it is on.
    void SetUp() override;
    // When the test failed, or with QUILLMORET_E2E_READER_DEBUG set (which also has the reader give
    // its own account of each event), keeps what the reader said and why beside the screenshots.
    void TearDown() override;

    // Whether `words` was said since the last wait that found what it asked.
    bool said(const std::string& words) const;
    // Whether `words` was said as an utterance of its own after `mark`.
    bool saidAlone(std::size_t mark, const std::string& words) const;
    // Everything said so far, one utterance a line.
    std::string heard() const;
    // Waits until the screen reader has said `words` since the last wait that found what it asked.
    bool saysSoon(const std::string& words);
    // A mark in what was said (its size so far), from which the next waits look.
    std::size_t mark() {
        from_ = heard().size();
        return from_;
    }
    // What was said after `mark` (an offset into heard()).
    std::string saidSince(std::size_t mark) const;
    // What was said from `mark` up to where the last wait found what it asked.
    std::string saidBetween(std::size_t mark) const;
    // A screen reader that runs behind. While `steps` run (waiting for what the program did, as
    // the steps of a test do), the reader is stopped: when it goes on, it finds all that happened
    // waiting for it, and reads every node as it has come to be.
    void whileReaderStopped(const std::function<void()>& steps);
    // A screen reader short of processor time, as beside busy neighbours: from now on it spends
    // `milliseconds` on each event of the program before it starts on it (0: none), so that it runs
    // behind, and reads the program as it is by then.
    void readerLags(int milliseconds);
    // A screen reader whose own work is slow: from now on it takes up the program's events no
    // faster than one in `milliseconds` (0: as fast as it can), while the events that come meanwhile
    // wait in its queue, which grows: many events behind, it handles them as a flood.
    void readerSlows(int milliseconds);
    // A screen reader that loses its processor in the middle of its work: as it next takes up a new
    // focus, after it has found the control standing and before it reads the control's name, it
    // stops for `milliseconds`.
    void readerPausesAtNextFocus(int milliseconds);
    // The reader is to be held inside its presentation of the next utterance that holds `words`,
    // after it has read the node and before it notes what it read, until releaseReader: what the
    // program does meanwhile reaches it in the middle of its work. readerHeld waits until it is.
    void holdReaderAt(const std::string& words);
    bool readerHeld();
    void releaseReader();
    // How many times `words` stand in `text`.
    static int timesIn(const std::string& text, const std::string& words);
    // From the welcome screen as it comes up, its Sign In focused: Tab to Register, which opens
    // Create account.
    void openRegistration();
    // On the registration form, its Back focused as it comes up: a person's details typed field by
    // field with the keys, then Next pressed.
    void typeRegistrationForm();

    LocalServers servers;
    WindowSession session;
    std::filesystem::path spoken_;
    std::filesystem::path gate_;  // the speech gate's folder (holdReaderAt)
    std::size_t reader_ = 0;      // the screen reader, as started beside the window
    std::size_t from_ = 0;
};

}  // namespace e2e
