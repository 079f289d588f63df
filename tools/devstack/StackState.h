#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PersonFiles.h"
#include "StateFileFull.h"

namespace devstack {

// The largest state file the stack reads at start, and so the largest it writes: a write that would
// pass it is refused (StateFileFull) before it is acknowledged.
constexpr std::size_t kMaxStateFileBytes = 64u << 20;

// Everything the local backend keeps: the eligibility roster, the people who signed up with their
// mobile state, survey answers, budget and device push ids, the terms page and the legacy accounts.
// The roster, the legacy accounts and the terms are one JSON file in the data directory (its
// "users" empty); each person who signed up has a file of their own in the folder named after it
// without ".json" (PersonFiles), so that a person's change writes that person's file only, at the
// cost of what the person holds however many others there are. Every file is written to a temporary
// file, flushed to disk and renamed over it, so a kill at any moment leaves either the old or the
// new state of each. What one person can grow is bounded (the newest survey posts and push ids are
// kept), and the files together to `maxFileBytes`: a change whose write would pass it throws
// StateFileFull and is not kept. A state file of an earlier stack, with everyone in it, is read
// as before and its people moved to their own files at start.
class StackState {
public:
    struct SurveyIds {
        std::vector<std::string> questionIds;  // the backend's onboarding question identifiers
        // What a monthly check-in's state lists: the one question the check-in asks (the app's
        // check-in screen is the stress question alone, and a kept answer to it answers it all).
        std::vector<std::string> checkInQuestionIds;
    };

    // The survey posts (onboarding, then the monthly check-ins) kept per person: a year's worth.
    static constexpr std::size_t kKeptSurveyPosts = 12;
    // The device push ids kept per person.
    static constexpr std::size_t kKeptDevicePushIds = 10;
    // How far past the bound a file of an earlier stack, which kept every survey post, is read.
    static constexpr std::size_t kEarlierGrowth = 4;

    // Reads the state file (written afresh when there is none). Throws, naming the file and
    // `devstack reset`, when it is not one the stack can use; a file past `maxFileBytes` (up to
    // kEarlierGrowth times it, as an earlier stack left it) is used when it fits once cut to each
    // person's newest survey posts.
    StackState(std::filesystem::path file, SurveyIds survey, std::size_t maxFileBytes = kMaxStateFileBytes);

    // The starting content: sample roster, terms page, one legacy account, nobody signed up.
    static nlohmann::json seed();
    // What makes `state` unusable as the stack's state, or the empty text. A file with a problem is
    // refused at start (the constructor throws, naming the file), never read past.
    static std::string problem(const nlohmann::json& state);
    // Sets the state file aside (as <file>.before-reset) and writes the starting content, for a
    // reset while no stack serves it.
    static void startAfresh(const std::filesystem::path& file);

    // Eligibility: the roster entry matching the names (any case) and last four SSN digits, or,
    // when a birth date is given, the last name, SSN digits and birth date.
    std::optional<nlohmann::json> findEmployee(const std::string& firstName, const std::string& lastName,
                                               const std::string& ssn, const std::optional<std::string>& birthdate) const;

    // Pre-sign-up: the rejection marker, or nothing when the person may sign up (then recorded).
    std::optional<std::string> admitSignUp(const std::string& username, const nlohmann::json& attributes);
    void confirmSignUp(const std::string& username);
    // The claims the identity token carries for this person (given the pool's attributes).
    nlohmann::json tokenClaims(const std::string& username, const nlohmann::json& attributes);
    // The name people see for a company identifier (the identifier itself when the roster has none).
    std::string companyName(const std::string& company) const;

    nlohmann::json mobileState(const std::string& username);
    void submitSurvey(const std::string& username, const nlohmann::json& answers);
    nlohmann::json budget(const std::string& username);
    void submitBudget(const std::string& username, const nlohmann::json& budget);
    void addDevicePushId(const std::string& username, const std::string& pushId);
    std::string terms() const;
    // The legacy account under this old user name, or nothing.
    std::optional<nlohmann::json> legacyAccount(const std::string& oldUsername) const;
    // Records the pool user that a legacy account became.
    void adoptLegacyAccount(const nlohmann::json& account);

    // Puts the person on the monthly check-in and asks the app to fetch its state afresh.
    bool startCheckin(const std::string& username);
    void reset();

    nlohmann::json snapshot() const;

private:
    nlohmann::json& user(const std::string& username);  // created on first sight; lock held
    // Applies `edit` to the person's record (created on first sight) and saves. When the save
    // fails (StateFileFull among others) the record is put back as it was and the error thrown on:
    // what was not written is not kept either. Lock held.
    void changeUser(const std::string& username, const std::function<void(nlohmann::json&)>& edit);
    void save(const std::string& username);              // the person's file; lock held
    // At load, before any other use; whether each changed anything.
    bool upgradeCompanies();
    bool trimPeople();

    std::filesystem::path file_;
    SurveyIds survey_;
    std::size_t maxFileBytes_;
    PersonFiles people_;
    mutable std::mutex mutex_;
    nlohmann::json state_;
};

// Writes `text` to `file` atomically (foundation::writeFileAtomically: temporary file, fsync, rename,
// fsync of the folder; a link at `file` is replaced, never followed). Throws StateFileFull, writing
// nothing, when `text` is over `maxBytes` (what readStateFile takes), and std::system_error naming
// the file when a step fails.
void writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                         std::size_t maxBytes = kMaxStateFileBytes);

// Reads one of the stack's state files, as every one is read at start: nothing when there is none.
// Opened without following a link and without waiting, then checked on what was opened. Throws,
// naming the file and `devstack reset`, when it is a symbolic link (nothing is followed out of the
// data folder), not a regular file, larger than `maxBytes` (what the stack writes), unreadable, not
// JSON within the depth bound, or when
// `problem` finds something wrong with what it holds (`problem` answers the empty text for none).
std::optional<nlohmann::json> readStateFile(const std::filesystem::path& file,
                                            const std::function<std::string(const nlohmann::json&)>& problem,
                                            std::size_t maxBytes = kMaxStateFileBytes);
// The refusal readStateFile throws, for a problem found otherwise.
std::runtime_error unusableStateFile(const std::filesystem::path& file, const std::string& problem);
// Sets `path` (a file or folder) aside as <path>.before-reset, replacing an earlier one; nothing
// when there is none.
void setAside(const std::filesystem::path& path);

}  // namespace devstack
