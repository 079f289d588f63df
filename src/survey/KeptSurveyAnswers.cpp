#include "survey/KeptSurveyAnswers.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// An archive of many records stays as small as one record's limit allows per person.
constexpr std::size_t kMaxListArchiveBytes = 16 * SurveyResults::kMaxArchiveBytes;

bool hasAnswer(const SurveyResults& record) {
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (record.question(n).value_or("") != "") return true;
    }
    return false;
}

nlohmann::json fieldOrNull(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::optional<std::string> textOf(const nlohmann::json& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<SurveyResults>::iterator recordOf(std::vector<SurveyResults>& records,
                                              const std::optional<std::string>& username) {
    return std::find_if(records.begin(), records.end(),
                        [&](const SurveyResults& record) { return record.username() == username; });
}

// The records of a list archive; nothing when the bytes are no such archive.
std::optional<std::vector<SurveyResults>> listRecords(const foundation::Data& bytes) {
    if (bytes.size() > kMaxListArchiveBytes) return std::nullopt;
    const auto archive = foundation::KeyedUnarchiver::open(bytes);
    if (!archive || archive->className() != KeptSurveyAnswers::kListClassName) return std::nullopt;
    const auto list = archive->decodeObject(KeptSurveyAnswers::kRecordsKey);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<SurveyResults> records;
    for (const auto& fields : *list) {
        if (!fields.is_object()) continue;
        SurveyResults record = *SurveyResults::empty("");
        record.setUsername(textOf(fields, SurveyResults::kUsernameKey));
        for (int n = 1; n <= SurveyResults::kQuestionCount; ++n)
            record.setQuestion(n, textOf(fields, SurveyResults::questionKey(n)));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

std::vector<SurveyResults> KeptSurveyAnswers::all() {
    auto defaults = foundation::UserDefaults::standard();
    const auto data = defaults->data(kKey);
    if (data) {
        if (auto one = SurveyResults::unarchived(*data)) return {*one};
        if (auto many = listRecords(*data)) return *many;
    }
    // Something under the key that is no kept answer (damaged, or of another kind) would only
    // stand in the way of answers that come later.
    if (defaults->object(kKey)) defaults->removeObject(kKey);
    return {};
}

void KeptSurveyAnswers::store(const std::vector<SurveyResults>& records) {
    auto defaults = foundation::UserDefaults::standard();
    if (records.empty()) {
        defaults->removeObject(kKey);
    } else if (records.size() == 1) {
        defaults->set(kKey, records.front().archivedData());
    } else {
        auto list = nlohmann::json::array();
        for (const auto& record : records) {
            nlohmann::json fields = {{SurveyResults::kUsernameKey, fieldOrNull(record.username())}};
            for (int n = 1; n <= SurveyResults::kQuestionCount; ++n)
                fields[SurveyResults::questionKey(n)] = fieldOrNull(record.question(n));
            list.push_back(std::move(fields));
        }
        defaults->set(kKey, foundation::KeyedArchiver::archivedData(kListClassName, {{kRecordsKey, list}}));
    }
}

std::shared_ptr<SurveyResults> KeptSurveyAnswers::of(const std::string& username) {
    auto records = all();
    const auto it = recordOf(records, username);
    if (it == records.end()) return nullptr;
    return std::make_shared<SurveyResults>(*it);
}

void KeptSurveyAnswers::keep(const SurveyResults& run) {
    auto records = all();
    const auto it = recordOf(records, run.username());
    if (it == records.end()) {
        records.push_back(run);
    } else {
        for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
            if (run.question(n).value_or("") != "") it->setQuestion(n, run.question(n));
        }
    }
    store(records);
}

void KeptSurveyAnswers::answered(const std::string& username, int n, const std::string& answer) {
    auto records = all();
    auto it = recordOf(records, username);
    if (it == records.end()) {
        if (answer.empty()) return;
        it = records.insert(records.end(), *SurveyResults::empty(username));
    }
    it->setQuestion(n, answer);
    if (!hasAnswer(*it)) records.erase(it);
    store(records);
}

void KeptSurveyAnswers::delivered(const SurveyResults& sent) {
    auto records = all();
    const auto it = recordOf(records, sent.username());
    if (it == records.end()) return;
    for (int n = 1; n <= SurveyResults::kQuestionCount; ++n) {
        if (sent.question(n).value_or("") != "") it->setQuestion(n, "");
    }
    if (!hasAnswer(*it)) records.erase(it);
    store(records);
}
