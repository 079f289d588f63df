#pragma once

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

// The record of one survey run: the user name of the person answering and the answers to the six
// questions, each the display text its screen produced ("" not answered, "SKIPPED" skipped).
//
// The text "" alone cannot tell a question not answered yet from one the person went past with
// nothing chosen (the loans question with no box ticked: a person may have no loans), which is
// answered. The record marks the second kind; answer() tells the two apart, question() does not.
//
// Archived whole under the class name kClassName with one member per field; an absent field is
// archived as null. The questions gone past with nothing chosen are listed by number under
// kNothingChosenKey, only when there are any: a record without the member (as older builds wrote
// every record) has none, and an older build that reads the member passes over it. A record read
// back from storage holds only texts and those marks: any other member, and any member of a damaged
// or oversized archive, never reaches the record.
class SurveyResults {
  public:
    static constexpr const char* kClassName = "Quillmoret.SurveyResults";
    static constexpr const char* kUsernameKey = "username";
    static constexpr const char* kNothingChosenKey = "nothingChosen";
    static constexpr int kQuestionCount = 6;
    // An archive is seven short display texts; anything larger did not come from here.
    static constexpr std::size_t kMaxArchiveBytes = 64 * 1024;

    SurveyResults(std::string username, std::string question1, std::string question2, std::string question3,
                  std::string question4, std::string question5, std::string question6);
    // The user's record with six empty answers, as a new run starts it.
    static std::shared_ptr<SurveyResults> empty(const std::string& username);

    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> username) { username_ = std::move(username); }
    // The text of question n, 1 to 6 (std::out_of_range otherwise): "" both when it is not answered
    // and when it was gone past with nothing chosen.
    const std::optional<std::string>& question(int n) const;
    // Sets the text of question n; "" (or nothing) leaves it not answered.
    void setQuestion(int n, std::optional<std::string> answer);
    // The answer to question n: nothing while it is not answered, "" when it was gone past with
    // nothing chosen, otherwise its text.
    std::optional<std::string> answer(int n) const;
    // Sets the answer to question n as answer() gives it: nothing leaves it not answered (text ""),
    // "" marks it gone past with nothing chosen.
    void setAnswer(int n, const std::optional<std::string>& answer);
    // The questions gone past with nothing chosen, in ascending order, as archived.
    std::vector<int> nothingChosen() const;
    // Marks the questions that `numbers` (the member kNothingChosenKey as read back) lists as gone
    // past with nothing chosen, each only where its text is "": anything else there is passed over.
    void takeNothingChosen(const nlohmann::json& numbers);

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
    // Set only beside the text "": a text set later replaces the mark.
    std::array<bool, kQuestionCount> nothingChosen_{};
};
