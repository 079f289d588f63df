#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

// The record of one survey run: the user name of the person answering and the answers to the six
// questions, each the display text its screen produced ("" not answered, "SKIPPED" skipped).
//
// Archived whole under the class name kClassName with one member per field; an absent field is
// archived as null. A record read back from storage holds texts only: any other member, and any
// member of a damaged or oversized archive, never reaches the record.
class SurveyResults {
  public:
    static constexpr const char* kClassName = "Quillmoret.SurveyResults";
    static constexpr const char* kUsernameKey = "username";
    static constexpr int kQuestionCount = 6;
    // An archive is seven short display texts; anything larger did not come from here.
    static constexpr std::size_t kMaxArchiveBytes = 64 * 1024;

    SurveyResults(std::string username, std::string question1, std::string question2, std::string question3,
                  std::string question4, std::string question5, std::string question6);
    // The user's record with six empty answers, as a new run starts it.
    static std::shared_ptr<SurveyResults> empty(const std::string& username);

    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> username) { username_ = std::move(username); }
    // Question n, 1 to 6 (std::out_of_range otherwise).
    const std::optional<std::string>& question(int n) const;
    void setQuestion(int n, std::optional<std::string> answer);

    const std::optional<std::string>& question1() const { return question(1); }
    const std::optional<std::string>& question2() const { return question(2); }
    const std::optional<std::string>& question3() const { return question(3); }
    const std::optional<std::string>& question4() const { return question(4); }
    const std::optional<std::string>& question5() const { return question(5); }
    const std::optional<std::string>& question6() const { return question(6); }

    // "question1" … "question6": the archive key and the question key of the survey service.
    static std::string questionKey(int n);
    // The question number a key names exactly (case-sensitive); nothing for any other text.
    static std::optional<int> questionNumber(const std::string& key);

    foundation::Data archivedData() const;
    // The record an archive holds; null when the bytes are no archive of this class or too large.
    static std::shared_ptr<SurveyResults> unarchived(const foundation::Data& bytes);

    bool operator==(const SurveyResults&) const = default;

  private:
    SurveyResults() = default;

    std::optional<std::string> username_;
    std::array<std::optional<std::string>, kQuestionCount> questions_;
};
