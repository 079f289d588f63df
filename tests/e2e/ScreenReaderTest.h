#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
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

    // Whether `words` was said since the last wait that found what it asked.
    bool said(const std::string& words) const;
    // Whether `words` was said as an utterance of its own after `mark`.
    bool saidAlone(std::size_t mark, const std::string& words) const;
    // Everything said so far, one utterance a line.
    std::string heard() const;
    // Waits until the screen reader has said `words` since the last wait that found what it asked.
    bool saysSoon(const std::string& words);
    // What was said after `mark` (an offset into heard()).
    std::string saidSince(std::size_t mark) const;
    // What was said from `mark` up to where the last wait found what it asked.
    std::string saidBetween(std::size_t mark) const;
    // On the registration form, its Back focused as it comes up: a person's details typed field by
    // field with the keys, then Next pressed.
    void typeRegistrationForm();

    LocalServers servers;
    WindowSession session;
    std::filesystem::path spoken_;
    std::size_t from_ = 0;
};

}  // namespace e2e
