/*
 * Holds the answers of one run and turns them into an archive and back. Question n lives in slot n
 * - 1 of two parallel arrays, its text and its mark, which together tell a given answer, no answer
 * and an answer with nothing chosen apart. The setters write both, so a mark stands only beside an
 * empty text. Reading an archive takes the texts first, since the marks are checked against them.
 */
#include "survey/SurveyResults.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

constexpr const char* kQuestionKeyStem = "question";

// Turns a question number into an array index, 6 into 5, and throws for 0 or 7 before an array is
// touched.
std::size_t slot(int n) {
    if (n < 1 || n > SurveyResults::kQuestionCount) throw std::out_of_range("no survey question " + std::to_string(n));
    return static_cast<std::size_t>(n - 1);
}

}  // namespace

SurveyResults::SurveyResults(std::string username, std::string question1, std::string question2,
                             std::string question3, std::string question4, std::string question5,
                             std::string question6)
    : username_(std::move(username)),
      questions_{std::move(question1), std::move(question2), std::move(question3),
                 std::move(question4), std::move(question5), std::move(question6)} {}

std::shared_ptr<SurveyResults> SurveyResults::empty(const std::string& username) {
    // The texts are present but empty, not absent, so they are archived as "" and can be marked
    // later.
    return std::make_shared<SurveyResults>(username, "", "", "", "", "", "");
}

const std::optional<std::string>& SurveyResults::question(int n) const {
    return questions_[slot(n)];
}

void SurveyResults::setQuestion(int n, std::optional<std::string> answer) {
    const auto i = slot(n);
    questions_[i] = std::move(answer);
    // Cleared even when the new text is "", which therefore means not answered; only setAnswer
    // sets the mark for an empty text.
    nothingChosen_[i] = false;
}

std::optional<std::string> SurveyResults::answer(int n) const {
    const auto i = slot(n);
    // An absent text and an unmarked "" both end as nullopt below.
    if (questions_[i] && !questions_[i]->empty()) return questions_[i];
    if (nothingChosen_[i]) return std::string();
    return std::nullopt;
}

void SurveyResults::setAnswer(int n, const std::optional<std::string>& answer) {
    const auto i = slot(n);
    // Nothing gives "" without a mark, "" gives "" with one, and "SKIPPED" is kept as text without
    // one.
    questions_[i] = answer.value_or("");
    nothingChosen_[i] = answer && answer->empty();
}

std::vector<int> SurveyResults::nothingChosen() const {
    std::vector<int> numbers;
    for (int n = 1; n <= kQuestionCount; ++n) {
        if (nothingChosen_[slot(n)]) numbers.push_back(n);
    }
    return numbers;
}

void SurveyResults::takeNothingChosen(const nlohmann::json& numbers) {
    if (!numbers.is_array()) return;
    for (const auto& number : numbers) {
        if (!number.is_number_integer()) continue;
        // Read as 64 bits so that the range check sees the full value: 4294967298 is refused here,
        // where a narrowing to 32 bits would turn it into question 2.
        const auto n = number.get<std::int64_t>();
        if (n < 1 || n > kQuestionCount) continue;
        const auto i = slot(static_cast<int>(n));
        // An absent text does not equal "", so it gets no mark. A number listed twice just sets
        // the same mark again.
        if (questions_[i] == "") nothingChosen_[i] = true;
    }
}

std::string SurveyResults::questionKey(int n) {
    // Called for its range check alone; the index is not needed.
    slot(n);
    return kQuestionKeyStem + std::to_string(n);
}

std::optional<int> SurveyResults::questionNumber(const std::string& key) {
    for (int n = 1; n <= kQuestionCount; ++n) {
        // Compares whole keys instead of parsing digits, so "question01" and "question7" name no
        // question.
        if (key == questionKey(n)) return n;
    }
    return std::nullopt;
}

foundation::Data SurveyResults::archivedData() const {
    foundation::KeyedArchiver archiver(kClassName);
    archiver.encode(kUsernameKey, username_);
    for (int n = 1; n <= kQuestionCount; ++n) archiver.encode(questionKey(n), question(n));
    if (const auto marked = nothingChosen(); !marked.empty())
        archiver.encode(kNothingChosenKey, nlohmann::json(marked));
    return archiver.finish();
}

std::shared_ptr<SurveyResults> SurveyResults::unarchived(const foundation::Data& bytes) {
    // Tested before the archive is opened, so oversized bytes are never parsed; exactly 65536
    // bytes still pass.
    if (bytes.size() > kMaxArchiveBytes) return nullptr;
    const auto archive = foundation::KeyedUnarchiver::open(bytes);
    if (!archive || archive->className() != kClassName) return nullptr;
    // The default constructor is private, which std::make_shared could not reach. Every field
    // starts absent.
    std::shared_ptr<SurveyResults> record(new SurveyResults());
    // Only the known members: the seven fields each only as a text (a number, a null or anything
    // else stays absent), and the list of questions gone past with nothing chosen only as numbers
    // of questions whose text is "". Members the record does not know are never looked at.
    record->username_ = archive->decodeString(kUsernameKey);
    for (int n = 1; n <= kQuestionCount; ++n) record->questions_[slot(n)] = archive->decodeString(questionKey(n));
    // Has to follow the texts: while they are still absent, takeNothingChosen would refuse every
    // mark.
    if (const auto marked = archive->decodeObject(kNothingChosenKey)) record->takeNothingChosen(*marked);
    return record;
}
