/*
 * Keeps the local backend's state as one JSON object in memory and mirrors it to disk, the shared
 * parts in one file and each person's record in another. The constructor loads and checks both,
 * brings older content up to date and writes back whatever no longer matches the disk. After that,
 * the methods that read or change the live state hold one mutex, and a change to a person goes
 * through changeUser, which edits the record, saves it and undoes the edit when the save throws.
 * Records are created on first use, so even some calls that look like plain reads can write a
 * file.
 */
#include "StackState.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "JsonText.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"

namespace devstack {

namespace {

// Works byte by byte, so in the default C locale only A to Z change; it serves to compare names
// regardless of case.
std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Draws 32 random hex digits and groups them 8-4-4-4-12, which with the four hyphens makes 36
// characters.
std::string newGuid() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string guid;
    for (int i = 0; i < 32; ++i) {
        // `i` counts digits, not characters, so the hyphens already added do not shift the later
        // positions.
        if (i == 8 || i == 12 || i == 16 || i == 20) guid.push_back('-');
        guid.push_back("0123456789abcdef"[digit(device)]);
    }
    return guid;
}

// A company as the service knows it: the identifier the identity token carries (a host-name
// label: the referral links are issued under it) and the name people see.
struct Company {
    const char* id;
    const char* name;
};
// upgradeCompanies recognises older records by these exact names, so a changed name here would
// leave files that hold the previous one without their identifier.
constexpr Company kHarborFreight{"harborfreight", "Harbor Freight Lines"};
constexpr Company kNorthwind{"northwind", "Northwind Clinics"};

nlohmann::json employee(const char* id, const char* first, const char* last, const char* ssn, const char* birthdate,
                        Company company, const char* email) {
    // Each inner pair starts with a text, so nlohmann::json builds an object here, not an array.
    // Both the identifier and the display name are stored: companyName() later finds the second by
    // the first.
    return {{"id", id},           {"firstName", first},        {"lastName", last},
            {"ssn", ssn},         {"birthdate", birthdate},    {"company", company.id},
            {"companyName", company.name}, {"email", email}};
}

nlohmann::json sampleBudget() {
    auto line = [](const char* id, const char* name, const char* description) {
        return nlohmann::json{{"id", id}, {"name", name}, {"description", description}};
    };
    // The inner list holds objects, not pairs that start with a text, so "questions" becomes an
    // array.
    return {{"questions",
             {line("housing", "Housing",
                   "What do you pay each month for <b>rent or mortgage</b>? Include <strong>property tax</strong> "
                   "and insurance if you pay them monthly."),
              line("utilities", "Utilities",
                   "Electricity, gas, water, phone and internet: your <strong>typical month</strong>."),
              line("groceries", "Groceries", "Food and household supplies for <b>everyone at home</b>."),
              line("transport", "Transportation",
                   "Car payment, fuel, parking and <strong>public transit</strong> passes."),
              line("debt", "Debt payments",
                   "Minimum payments on <b>credit cards</b>, student loans and other debts.")}}};
}

// Drops the oldest entries of the list `list` beyond `count`; whether any were dropped.
bool keepNewest(nlohmann::json& list, std::size_t count) {
    // This test also keeps the subtraction below from wrapping round, since the size is above
    // `count` from here on.
    if (!list.is_array() || list.size() <= count) return false;
    // New entries are appended, so the oldest stand at the front: with 14 entries and a count of
    // 12, the first two go.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - count));
    return true;
}

bool textOrAbsent(const nlohmann::json& object, const char* key) {
    // An absent key passes, but a key holding null does not, because null is not a string.
    return !object.contains(key) || object[key].is_string();
}

bool holds(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
    // The presence test has to come first: operator[] on a const object is undefined for a missing
    // key.
    return object.contains(key) && object[key].type() == type;
}

// What is wrong with one person's record, or the empty text.
std::string recordProblem(const nlohmann::json& record) {
    using Type = nlohmann::json::value_t;
    if (!record.is_object()) return "is not an object";
    // The fields required from here to the arrays are the ones user() gives a new record, so a
    // field added as required must be added there too, and older files would need it filled in
    // before this check.
    if (!holds(record, "guid", Type::string) || !holds(record, "fetchState", Type::string))
        return "needs \"guid\" and \"fetchState\" texts";
    if (!holds(record, "confirmed", Type::boolean)) return "needs \"confirmed\" true or false";
    if (!holds(record, "mobileState", Type::object)) return "needs a \"mobileState\" object";
    if (!holds(record, "surveyAnswers", Type::array) || !holds(record, "devicePushIds", Type::array))
        return "needs \"surveyAnswers\" and \"devicePushIds\" arrays";
    // Iterating is fine here because the check above has established that this is an array.
    for (const auto& id : record["devicePushIds"]) {
        if (!id.is_string()) return "has a device push id that is not a text";
    }
    // Both are optional: user() creates a record without them, and they arrive with a sign-up or,
    // for the company alone, an adopted legacy account.
    if (!textOrAbsent(record, "employeeId") || !textOrAbsent(record, "company"))
        return "has an \"employeeId\" or \"company\" that is not a text";
    // A record has no budget until budget() or submitBudget() stores one.
    if (record.contains("budget") && !record["budget"].is_object()) return "has a \"budget\" that is not an object";
    return {};
}

}  // namespace

// Stops at the first problem and words it to follow "is damaged: " in the refusal. The constructor
// relies on it twice, for the file as read and for the state once the people's own files are
// merged in.
std::string StackState::problem(const nlohmann::json& state) {
    if (!state.is_object()) return "it is not a JSON object";
    if (!state.contains("roster") || !state["roster"].is_array()) return "it has no \"roster\" array";
    for (const auto& entry : state["roster"]) {
        if (!entry.is_object() || !holds(entry, "id", nlohmann::json::value_t::string))
            return "a roster entry is not an object with an \"id\" text";
        for (const char* key : {"firstName", "lastName", "ssn", "birthdate", "company", "email"}) {
            if (!textOrAbsent(entry, key)) return std::string("a roster entry's \"") + key + "\" is not a text";
        }
    }
    if (!state.contains("legacy") || !state["legacy"].is_array()) return "it has no \"legacy\" array";
    for (const auto& entry : state["legacy"]) {
        if (!entry.is_object() || !holds(entry, "oldUsername", nlohmann::json::value_t::string) ||
            !holds(entry, "newUsername", nlohmann::json::value_t::string))
            return "a legacy account is not an object with \"oldUsername\" and \"newUsername\" texts";
    }
    if (!state.contains("terms") || !state["terms"].is_string()) return "it has no \"terms\" text";
    if (!state.contains("users") || !state["users"].is_object()) return "it has no \"users\" object";
    for (const auto& [name, record] : state["users"].items()) {
        // The two parts join into one sentence, such as: the person ann needs "confirmed" true or
        // false.
        if (auto found = recordProblem(record); !found.empty()) return "the person " + name + " " + found;
    }
    return {};
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& text, std::size_t maxBytes) {
    // The size is tested before anything is touched, so a refused text leaves the existing file as
    // it was. A text of exactly `maxBytes` is accepted.
    if (text.size() > maxBytes) throw StateFileFull(file, text.size(), maxBytes);
    // Mode 0600 lets only the owner read and write the file, which holds personal details.
    if (!foundation::writeFileAtomically(file, foundation::dataFromString(text), 0600))
        throw std::system_error(errno, std::generic_category(), "write " + file.string());
}

namespace {

// The refusal of a state file at start: what is wrong with it, and the way out.
std::runtime_error refusal(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error("the state file " + file.string() + " " + what +
                              ". `devstack reset` (with the same --data-dir, if one was given) sets it aside and "
                              "starts afresh, forgetting every person who signed up and every answer.");
}

}  // namespace

// An oversized file does not come through here but calls refusal() directly, since being too large
// is not damage.
std::runtime_error unusableStateFile(const std::filesystem::path& file, const std::string& problem) {
    return refusal(file, "is damaged: " + problem);
}

std::optional<nlohmann::json> readStateFile(const std::filesystem::path& file,
                                            const std::function<std::string(const nlohmann::json&)>& problem,
                                            std::size_t maxBytes) {
    // Only the stack writes its files, and it reads each at start before writing it: whatever a
    // write cut short by a kill left beside it is no longer anyone's.
    foundation::removeInterruptedWrites(file);
    auto opened = foundation::examineOwnFile(file, maxBytes);
    using Outcome = foundation::OwnFileCheck::Outcome;
    switch (opened.outcome) {
        // A missing file is the one outcome without content that is no error: the caller decides
        // what to start from.
        case Outcome::missing:
            return std::nullopt;
        case Outcome::read:
            // Only this outcome goes on to the parsing below; the others return or throw, so
            // opened.bytes is used only after a full read.
            break;
        case Outcome::link:
            throw unusableStateFile(file, "it is a symbolic link, and the stack keeps its state in its data folder only");
        case Outcome::hardLink:
            throw unusableStateFile(
                file, "it " + opened.damage + ", and the stack keeps its state in its data folder only");
        case Outcome::notRegular:
            throw unusableStateFile(file, "it is not a regular file (it " + opened.damage + ")");
        case Outcome::oversized:
            throw refusal(file, "is too large for the stack to read: it " + opened.damage);
        case Outcome::noFolder:
            throw unusableStateFile(file, "it cannot be read: " + opened.damage);
        case Outcome::unreadable:
            throw unusableStateFile(file, "it " + opened.damage);
    }
    auto parsed = foundation::BoundedJSON::parse(opened.bytes);
    if (!parsed) throw unusableStateFile(file, "it is not JSON (cut short, or nested too deep)");
    // The caller's check sees only text that parsed, and its answer becomes the reason given in
    // the refusal.
    if (auto found = problem(*parsed); !found.empty()) throw unusableStateFile(file, found);
    return parsed;
}

void setAside(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is moved. The error_code overload keeps a missing path from throwing.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) return;
    auto aside = path;
    // The += operator adds to the name without a separator: state.json becomes
    // state.json.before-reset, in the same folder.
    aside += ".before-reset";
    // An earlier copy has to go first, because a rename cannot replace a folder that still has
    // files in it.
    std::filesystem::remove_all(aside);
    std::filesystem::rename(path, aside);
}

// The result has to pass problem(), which the constructor runs over a seeded state as well; that
// is why "users" is there as an empty object.
nlohmann::json StackState::seed() {
    return {
        {"roster",
         {employee("E-1001", "Alice", "Nguyen", "1234", "1988-04-12", kHarborFreight, "alice.nguyen@example.com"),
          employee("E-1002", "Marcus", "Lee", "5678", "1979-11-30", kHarborFreight, "marcus.lee@example.com"),
          // On file under her full first name: "Pat" is accepted once the birth date is given.
          employee("E-1003", "Patricia", "Gomez", "2468", "1992-07-04", kNorthwind, "pat.gomez@example.com"),
          employee("E-1004", "Samuel", "Okafor", "1357", "1985-02-19", kNorthwind, "sam.okafor@example.com")}},
        {"legacy",
         {{{"oldUsername", "dkrause"},
           {"newUsername", "5550100199"},
           {"firstName", "Dana"},
           {"lastName", "Krause"},
           {"company", kHarborFreight.id},
           {"email", "dana.krause@example.com"}}}},
        {"terms",
         "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\"><title>Terms of "
         "Service</title></head><body><h1>Terms of Service</h1><p>This is the local development stack's sample "
         "terms page. By using the service you agree that your employer's benefits program shares your name and "
         "contact details with your Financial Assistant.</p><p>You can stop using the service at any time.</p>"
         "</body></html>"},
        {"users", nlohmann::json::object()}};
}

namespace {

// The folder of the people's files beside a state file: its name without ".json".
std::filesystem::path peopleFolder(const std::filesystem::path& file) {
    auto folder = file;
    // Drops the last extension, so data/state.json gives data/state. The file name needs an
    // extension, or the folder and the file would share one path.
    folder.replace_extension();
    return folder;
}

// The state file's own text: everything but the people.
std::string sharedText(const nlohmann::json& state) {
    // Works on a copy, so the caller's people stay in place. "users" is emptied and not removed
    // because problem() refuses a file without it.
    auto shared = state;
    shared["users"] = nlohmann::json::object();
    return shared.dump(2);
}

}  // namespace

// Members are initialised in the order the class declares them, file_ before people_, so
// peopleFolder(file_) sees a path that is already set. With the default bound of 64 MiB, the state
// file is read up to 4 x 64 = 256 MiB.
StackState::StackState(std::filesystem::path file, SurveyIds survey, std::size_t maxFileBytes)
    : file_(std::move(file)),
      survey_(std::move(survey)),
      maxFileBytes_(maxFileBytes),
      people_(peopleFolder(file_), maxFileBytes) {
    // Everything below reads the state as this checks it: a file that does not pass is never used.
    // A stack before this one kept everyone in the state file, every survey post among it, and wrote
    // whatever it held, so the file it left may be past the bound: it is read with room for that,
    // and kept once cut to each person's newest posts, if it then fits.
    auto found = readStateFile(file_, problem, kEarlierGrowth * maxFileBytes_);
    // A seeded state has nothing on disk yet, so this flag forces the full write further down.
    const bool fresh = !found;
    state_ = found ? std::move(*found) : seed();
    // People of an earlier stack's file take the place of any file of theirs (a move cut short by a
    // kill is made again from the start).
    auto earlier = std::move(state_["users"]);
    // The move left "users" without its object, which the insertions below and problem() both
    // need.
    state_["users"] = nlohmann::json::object();
    for (auto& [name, record] : people_.load()) state_["users"][name] = std::move(record);
    // Only the values are moved out. The names stay in `earlier`, and the empty() and contains()
    // calls below depend on them.
    for (auto& [name, record] : earlier.items()) state_["users"][name] = std::move(record);
    // The state file has passed this check already, so whatever fails now came from a person's own
    // file; the refusal therefore names the folder.
    if (auto wrong = problem(state_); !wrong.empty()) throw unusableStateFile(people_.folder(), wrong);
    // Upgrading and trimming wait until problem() has passed, since trimPeople takes both lists in
    // each record for granted. Each result has its own variable so that neither call is skipped
    // when the other changed something.
    const bool upgraded = upgradeCompanies();
    const bool trimmed = trimPeople();
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file_, error);
    const bool moving = !earlier.empty();
    // When the disk already holds exactly this state in the current layout, nothing is rewritten
    // and only the total size remains to be checked.
    if (!fresh && !upgraded && !trimmed && !moving && !error && bytes <= maxFileBytes_) {
        // The shared file's size is handed over first, because the total compared below covers
        // both it and the people's files.
        people_.setOtherBytes(bytes);
        if (people_.totalBytes() > maxFileBytes_)
            throw refusal(people_.folder(), "and " + file_.string() + " hold " + std::to_string(people_.totalBytes()) +
                                                " bytes, past the " + std::to_string(maxFileBytes_) +
                                                " bytes the stack keeps");
        return;
    }
    // Written whole: the people first, so that the state file lets its people go only once each
    // has a file of their own.
    const auto shared = sharedText(state_);
    // The sum is taken before the first write, so a state that is refused leaves the disk as it
    // was found. For example, 5,000 shared bytes and two people of 2,000 each make 9,000, which a
    // bound of 8,000 refuses.
    std::size_t total = shared.size();
    for (const auto& [name, record] : state_["users"].items())
        total += PersonFiles::text(name, record).size();
    if (total > maxFileBytes_)
        throw refusal(file_, "holds " + std::to_string(total) + " bytes even with only each person's newest " +
                                 std::to_string(kKeptSurveyPosts) + " survey posts, past the " +
                                 std::to_string(maxFileBytes_) + " bytes the stack keeps");
    // Set before the people are written, so that their writes are counted together with the new
    // size of the shared text.
    people_.setOtherBytes(shared.size());
    for (const auto& [name, record] : state_["users"].items()) {
        // People loaded from their own files are skipped when nothing changed. The first two flags
        // cover the whole state, so a single upgraded or trimmed entry has everyone written again.
        if (upgraded || trimmed || earlier.contains(name)) people_.write(name, record);
    }
    writeFileAtomically(file_, shared, maxFileBytes_);
    if (trimmed && !error && bytes > maxFileBytes_)
        std::cerr << "devstack: " << file_.string() << " was " << bytes << " bytes; with each person's newest "
                  << kKeptSurveyPosts << " survey posts it is " << total << std::endl;
}

void StackState::startAfresh(const std::filesystem::path& file) {
    setAside(file);
    // If the folder stayed, the next start would load the earlier people into the fresh state.
    setAside(peopleFolder(file));
    // The seed has no people, so its whole text is already what the shared file should hold.
    writeFileAtomically(file, seed().dump(2));
}

// A state written before the roster carried company identifiers names each company by its display
// name, which no referral link can be issued under: the identifiers take its place. Whether anything
// changed.
bool StackState::upgradeCompanies() {
    bool changed = false;
    auto upgrade = [&](nlohmann::json& record) {
        if (!record.is_object()) return;
        for (const auto& company : {kHarborFreight, kNorthwind}) {
            // A record that already carries an identifier matches no display name, so running this
            // again changes nothing. "Northwind Clinics" becomes company "northwind", with the
            // display name kept in companyName.
            if (textOf(record, "company") != company.name) continue;
            record["company"] = company.id;
            record["companyName"] = company.name;
            changed = true;
        }
    };
    for (const char* list : {"roster", "legacy"}) {
        // The presence test matters because operator[] on a non-const object would add the missing
        // key as null.
        if (!state_.contains(list) || !state_[list].is_array()) continue;
        for (auto& entry : state_[list]) upgrade(entry);
    }
    for (auto& [name, record] : state_["users"].items()) upgrade(record);
    return changed;
}

// A state written before the stack bounded what one person keeps holds every survey post the
// person sent: only the newest are kept from now on. Whether anything was dropped.
bool StackState::trimPeople() {
    bool changed = false;
    for (auto& [name, record] : state_["users"].items()) {
        // keepNewest stands to the left of || so that it still runs once `changed` is true; the
        // other way round, later lists would stay untrimmed.
        changed = keepNewest(record["surveyAnswers"], kKeptSurveyPosts) || changed;
        changed = keepNewest(record["devicePushIds"], kKeptDevicePushIds) || changed;
    }
    return changed;
}

std::string StackState::companyName(const std::string& company) const {
    std::lock_guard lock(mutex_);
    if (state_.contains("roster") && state_["roster"].is_array()) {
        for (const auto& entry : state_["roster"]) {
            // The first roster entry with this identifier and a non-empty name decides:
            // "northwind" gives "Northwind Clinics".
            if (textOf(entry, "company") == company && !textOf(entry, "companyName").empty())
                return textOf(entry, "companyName");
        }
    }
    return company;
}

void StackState::save(const std::string& username) {
    // The record must exist by now, or operator[] would add a null one and that would be written;
    // changeUser makes sure of it by calling user() first.
    people_.write(username, state_["users"][username]);
}

// The mutex is not recursive, so `edit` must not call a method that locks it; it should work on
// the record it is given.
void StackState::changeUser(const std::string& username, const std::function<void(nlohmann::json&)>& edit) {
    auto& users = state_["users"];
    // Left empty when the person is new, which tells the rollback to erase the record and not
    // restore one.
    std::optional<nlohmann::json> before;
    if (users.contains(username)) before = users[username];
    edit(user(username));
    try {
        save(username);
    } catch (...) {
        if (before) users[username] = std::move(*before);
        else users.erase(username);
        throw;
    }
}

nlohmann::json& StackState::user(const std::string& username) {
    auto& users = state_["users"];
    if (!users.contains(username)) {
        // Holds every field recordProblem requires, so that the saved file is accepted at the next
        // start. fetchState is the text "0", not a number, for the same reason.
        users[username] = {{"guid", newGuid()},
                           {"confirmed", false},
                           {"fetchState", "0"},
                           {"mobileState", {{"survey", {{"type", "onboarding"}, {"questionIds", survey_.questionIds}}}}},
                           {"surveyAnswers", nlohmann::json::array()},
                           {"devicePushIds", nlohmann::json::array()}};
    }
    return users[username];
}

std::optional<nlohmann::json> StackState::findEmployee(const std::string& firstName, const std::string& lastName,
                                                       const std::string& ssn,
                                                       const std::optional<std::string>& birthdate) const {
    // Takes the lock itself, so a caller must not hold it already.
    std::lock_guard lock(mutex_);
    for (const auto& entry : state_["roster"]) {
        // The SSN digits must match exactly and the last name in any case, whichever of the two
        // tests below then settles it.
        if (textOf(entry, "ssn") != ssn || lower(textOf(entry, "lastName")) != lower(lastName)) continue;
        if (lower(textOf(entry, "firstName")) == lower(firstName)) return entry;
        // "Pat" Gomez with 2468 and 1992-07-04 finds Patricia's entry this way; without the birth
        // date the same names find nobody.
        if (birthdate && *birthdate == textOf(entry, "birthdate")) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> StackState::admitSignUp(const std::string& username, const nlohmann::json& attributes) {
    std::optional<std::string> birthdate;
    // Stays empty when the attribute is absent, which leaves the first name as the only way to
    // match.
    if (attributes.contains("birthdate")) birthdate = textOf(attributes, "birthdate");
    auto found = findEmployee(textOf(attributes, "given_name"), textOf(attributes, "family_name"),
                              textOf(attributes, "custom:ssn"), birthdate);
    if (!found) return "USER_NOT_FOUND";
    const auto employeeId = textOf(*found, "id");
    // Locked only now because findEmployee locks the same mutex. The lock then covers both the
    // search for another account and the recording, so two sign-ups for one employee cannot both
    // pass.
    std::lock_guard lock(mutex_);
    for (auto& [name, record] : state_["users"].items()) {
        // A person's own record does not count against them, so signing up again under the same
        // user name is admitted.
        if (textOf(record, "employeeId") != employeeId || name == username) continue;
        return record.value("confirmed", false) ? "ALREADY_REGISTERED_CONFIRMED" : "ALREADY_REGISTERED_UNCONFIRMED";
    }
    changeUser(username, [&](nlohmann::json& record) {
        record["employeeId"] = employeeId;
        record["company"] = textOf(*found, "company");
    });
    return std::nullopt;
}

void StackState::confirmSignUp(const std::string& username) {
    std::lock_guard lock(mutex_);
    changeUser(username, [](nlohmann::json& record) { record["confirmed"] = true; });
}

nlohmann::json StackState::tokenClaims(const std::string& username, const nlohmann::json& attributes) {
    std::lock_guard lock(mutex_);
    // The empty edit creates and saves the record, so the guid in this token is the same in later
    // ones and after a restart.
    if (!state_["users"].contains(username)) changeUser(username, [](nlohmann::json&) {});
    const auto& record = state_["users"][username];
    nlohmann::json claims = {{"custom:guid", textOf(record, "guid")},
                             {"custom:company", textOf(record, "company")},
                             {"custom:fetchState", textOf(record, "fetchState")}};
    for (const char* name : {"given_name", "family_name", "phone_number"}) {
        // An attribute that is absent or not a text is left out of the claims.
        if (attributes.contains(name) && attributes[name].is_string()) claims[name] = attributes[name];
    }
    return claims;
}

// After startCheckin has set fetchState to "1", the first call puts it back to "0" and saves;
// further calls find "0" and write nothing.
nlohmann::json StackState::mobileState(const std::string& username) {
    std::lock_guard lock(mutex_);
    // The app has what it asked for: the next token no longer asks for a fresh fetch.
    if (!state_["users"].contains(username) || textOf(state_["users"][username], "fetchState") != "0")
        changeUser(username, [](nlohmann::json& record) { record["fetchState"] = "0"; });
    return state_["users"][username]["mobileState"];
}

void StackState::submitSurvey(const std::string& username, const nlohmann::json& answers) {
    std::lock_guard lock(mutex_);
    changeUser(username, [&](nlohmann::json& record) {
        // Added before trimming, so the post just sent is kept: a thirteenth pushes out the first
        // and twelve remain.
        record["surveyAnswers"].push_back({{"answers", answers}});
        keepNewest(record["surveyAnswers"], kKeptSurveyPosts);
        // Replaces the whole mobile state, leaving no questions to ask until startCheckin sets a
        // new survey.
        record["mobileState"] = {{"survey", {{"type", "none"}, {"questionIds", nlohmann::json::array()}}}};
    });
}

nlohmann::json StackState::budget(const std::string& username) {
    std::lock_guard lock(mutex_);
    auto& users = state_["users"];
    // The sample is stored at the first request and not made anew each time, so a budget submitted
    // later is what the following calls return.
    if (!users.contains(username) || !users[username].contains("budget"))
        changeUser(username, [](nlohmann::json& record) { record["budget"] = sampleBudget(); });
    return users[username]["budget"];
}

void StackState::submitBudget(const std::string& username, const nlohmann::json& budget) {
    std::lock_guard lock(mutex_);
    changeUser(username, [&](nlohmann::json& record) { record["budget"] = budget; });
}

void StackState::addDevicePushId(const std::string& username, const std::string& pushId) {
    std::lock_guard lock(mutex_);
    changeUser(username, [&](nlohmann::json& record) {
        auto& ids = record["devicePushIds"];
        // An id already in the list keeps its place, so age here means when it was first added. An
        // eleventh different id drops the oldest of the ten.
        if (std::find(ids.begin(), ids.end(), pushId) == ids.end()) ids.push_back(pushId);
        // A person's devices come and go: the newest few are kept.
        keepNewest(ids, kKeptDevicePushIds);
    });
}

std::string StackState::terms() const {
    std::lock_guard lock(mutex_);
    return textOf(state_, "terms");
}

std::optional<nlohmann::json> StackState::legacyAccount(const std::string& oldUsername) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : state_["legacy"]) {
        if (textOf(entry, "oldUsername") == oldUsername) return entry;
    }
    return std::nullopt;
}

void StackState::adoptLegacyAccount(const nlohmann::json& account) {
    std::lock_guard lock(mutex_);
    // The record is filed under the new user name, so the sample account dkrause becomes the
    // person 5550100199, confirmed without a sign-up.
    changeUser(textOf(account, "newUsername"), [&](nlohmann::json& record) {
        record["company"] = textOf(account, "company");
        record["confirmed"] = true;
    });
}

bool StackState::startCheckin(const std::string& username) {
    std::lock_guard lock(mutex_);
    // Unlike the other changes to a person, this one does not create a record: an unknown user
    // name gives false and nothing is written.
    if (!state_["users"].contains(username)) return false;
    changeUser(username, [&](nlohmann::json& record) {
        record["mobileState"] = {{"survey", {{"type", "checkin"}, {"questionIds", survey_.checkInQuestionIds}}}};
        // The next token carries this "1" as custom:fetchState. It is set in the same edit as the
        // survey, so both are saved together or neither is.
        record["fetchState"] = "1";
    });
    return true;
}

void StackState::reset() {
    std::lock_guard lock(mutex_);
    auto fresh = seed();
    const auto shared = sharedText(fresh);
    // Written before anything else changes: if this throws, the people's files and the state in
    // memory are still as they were.
    writeFileAtomically(file_, shared, maxFileBytes_);
    people_.clear();
    // The people's total has to start again from the new shared size, or later writes would be
    // measured against the old one.
    people_.setOtherBytes(shared.size());
    state_ = std::move(fresh);
}

nlohmann::json StackState::snapshot() const {
    std::lock_guard lock(mutex_);
    // Returns a full copy, people and their personal details included, so the caller can use it
    // after the lock is released.
    return state_;
}

}  // namespace devstack
