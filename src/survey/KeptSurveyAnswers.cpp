/*
 * Loads, merges and rewrites lists of survey records held as archives in the user defaults. The
 * calls that change something read the whole list under one key with records(), look the person up
 * with recordOf(), edit the copy in memory and write the whole list back with store(). Nothing is
 * cached between calls, so an edit that is not stored is lost. A finished run goes under one key,
 * and then its part-way answers leave the other.
 */
#include "survey/KeptSurveyAnswers.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// An archive of many records stays as small as one record's limit allows per person.
constexpr std::size_t kMaxListArchiveBytes = 16 * SurveyResults::kMaxArchiveBytes;

// A question gone past with nothing chosen is answered too (SurveyResults::answer).
bool hasAnswer(const SurveyResults& record) {
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (record.answer(n)) return true;
    }
    return false;
}

// An absent value is written as JSON null, which textOf() reads back as absent. An empty string
// stays a string, so the two remain distinct.
nlohmann::json fieldOrNull(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A missing key, a null and a value of another type all read as absent, so a malformed field costs
// only itself and not its record.
std::optional<std::string> textOf(const nlohmann::json& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The optionals are compared whole: a record without a username matches only a search without one.
// The iterator points into the caller's vector and must not be used after that vector grows or
// loses the element.
std::vector<SurveyResults>::iterator recordOf(std::vector<SurveyResults>& records,
                                              const std::optional<std::string>& username) {
    return std::find_if(records.begin(), records.end(),
                        [&](const SurveyResults& record) { return record.username() == username; });
}

// The records of a list archive; nothing when the bytes are no such archive.
std::optional<std::vector<SurveyResults>> listRecords(const foundation::Data& bytes) {
    // The size is checked first, so oversized bytes are refused before they are parsed.
    if (bytes.size() > kMaxListArchiveBytes) return std::nullopt;
    const auto archive = foundation::KeyedUnarchiver::open(bytes);
    if (!archive || archive->className() != KeptSurveyAnswers::kListClassName) return std::nullopt;
    const auto list = archive->decodeObject(KeptSurveyAnswers::kRecordsKey);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<SurveyResults> records;
    for (const auto& fields : *list) {
        // An entry that is no object is passed over and the others are kept. A list with no usable
        // entry still counts as a list, so records() returns it empty and leaves the key in place.
        if (!fields.is_object()) continue;
        SurveyResults record = *SurveyResults::empty("");
        record.setUsername(textOf(fields, SurveyResults::kUsernameKey));
        for (int n = 1; n <= SurveyResults::kQuestionCount; ++n)
            record.setQuestion(n, textOf(fields, SurveyResults::questionKey(n)));
        if (const auto marked = fields.find(SurveyResults::kNothingChosenKey); marked != fields.end())
            record.takeNothingChosen(*marked);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

std::vector<SurveyResults> KeptSurveyAnswers::records(const char* key) {
    auto defaults = foundation::UserDefaults::standard();
    const auto data = defaults->data(key);
    if (data) {
        // The single-record form is tried first, then the list form, matching the two forms
        // store() writes.
        if (auto one = SurveyResults::unarchived(*data)) return {*one};
        if (auto many = listRecords(*data)) return *many;
    }
    // Something under the key that is no kept answer (damaged, or of another kind) would only
    // stand in the way of answers that come later.
    if (defaults->object(key)) defaults->removeObject(key);
    return {};
}

void KeptSurveyAnswers::store(const char* key, const std::vector<SurveyResults>& records) {
    auto defaults = foundation::UserDefaults::standard();
    // With no records left the key is removed, so no empty archive stays behind.
    if (records.empty()) {
        defaults->removeObject(key);
    } else if (records.size() == 1) {
        defaults->set(key, records.front().archivedData());
    } else {
        auto list = nlohmann::json::array();
        for (const auto& record : records) {
            nlohmann::json fields = {{SurveyResults::kUsernameKey, fieldOrNull(record.username())}};
            for (int n = 1; n <= SurveyResults::kQuestionCount; ++n)
                fields[SurveyResults::questionKey(n)] = fieldOrNull(record.question(n));
            if (const auto marked = record.nothingChosen(); !marked.empty())
                fields[SurveyResults::kNothingChosenKey] = marked;
            list.push_back(std::move(fields));
        }
        defaults->set(key, foundation::KeyedArchiver::archivedData(kListClassName, {{kRecordsKey, list}}));
    }
}

std::vector<SurveyResults> KeptSurveyAnswers::all() { return records(kKey); }

// The result is a copy; changing it does not change what is kept.
std::shared_ptr<SurveyResults> KeptSurveyAnswers::recordFor(const char* key, const std::string& username) {
    auto kept = records(key);
    const auto it = recordOf(kept, username);
    if (it == kept.end()) return nullptr;
    return std::make_shared<SurveyResults>(*it);
}

std::shared_ptr<SurveyResults> KeptSurveyAnswers::of(const std::string& username) { return recordFor(kKey, username); }

void KeptSurveyAnswers::keep(const SurveyResults& run) {
    auto kept = all();
    const auto it = recordOf(kept, run.username());
    if (it == kept.end()) {
        kept.push_back(run);
    } else {
        // Only questions the new run answered are overwritten. With "$5,000" kept for 1 and
        // "Other" for 2, a run answering just 1 with "$9,000" leaves "$9,000" and "Other".
        for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
            if (const auto given = run.answer(n)) it->setAnswer(n, given);
        }
    }
    // The finished record is stored before the part-way one is dropped; in the other order, a
    // program ending in between would leave the answers under neither key.
    store(kKey, kept);
    if (run.username()) dropPartWay(*run.username());
}

void KeptSurveyAnswers::delivered(const SurveyResults& sent) {
    auto kept = all();
    const auto it = recordOf(kept, sent.username());
    if (it == kept.end()) return;
    // Clearing goes by question number, without comparing values: if 1, 2 and 3 wait and the sent
    // record answers 1 and 2, only 3 goes on waiting.
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (sent.answer(n)) it->setAnswer(n, std::nullopt);
    }
    if (!hasAnswer(*it)) kept.erase(it);
    store(kKey, kept);
}

std::shared_ptr<SurveyResults> KeptSurveyAnswers::partWay(const std::string& username) {
    return recordFor(kInProgressKey, username);
}

void KeptSurveyAnswers::answered(const std::string& username, int n, const std::string& answer) {
    auto given = records(kInProgressKey);
    auto it = recordOf(given, username);
    // The first answer of a run creates the person's record. insert() returns an iterator into the
    // grown vector, whereas the old one may no longer be valid.
    if (it == given.end()) it = given.insert(given.end(), *SurveyResults::empty(username));
    it->setAnswer(n, answer);
    store(kInProgressKey, given);
}

void KeptSurveyAnswers::dropPartWay(const std::string& username) {
    auto given = records(kInProgressKey);
    const auto it = recordOf(given, username);
    // Without a record for this person nothing is written back.
    if (it == given.end()) return;
    given.erase(it);
    store(kInProgressKey, given);
}
