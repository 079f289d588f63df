#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/Data.h"

namespace foundation {

// The platform's user defaults: a dictionary of small values under text keys that outlives the
// process. Values are texts, Booleans, integers, doubles, data (JSON binary values) and
// dictionaries / arrays of those, held as JSON.
//
// A file-backed store writes its whole contents to its file atomically after every change, on a
// writer thread of its own: a change is in memory (and read back) at once and on disk moments
// later, without its caller waiting for the disk. The file always holds either an earlier or the
// latest state. synchronize() waits for the disk, and a store that ends (and the standard store
// when the process exits) first writes what is left. A file that cannot be read or decoded — or
// anything at its name that is not a regular file of at most kMaxFileBytes (a folder, a FIFO, a
// link) — is renamed to "<file>.corrupt-<UTC time>" (kept for inspection), reported once on stderr,
// and the store starts empty. Safe to use from any thread.
class UserDefaults {
public:
    // The process-wide store: dataDirectory()/"defaults.cbor", loaded on the first call and never
    // destroyed. A test may install another store with setStandard (nullptr restores this one).
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    static std::shared_ptr<UserDefaults> inMemory();
    // Loads `file` now (see the class comment for damaged files) and writes every change to it.
    static std::shared_ptr<UserDefaults> withFile(const std::filesystem::path& file);

    static constexpr const char* kStandardFileName = "defaults.cbor";
    // A file larger than this is not the store's: defaults hold small values.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value);  // a literal stays text rather than turning Boolean
    void set(const std::string& key, const std::optional<std::string>& value);  // nothing removes the key
    void set(const std::string& key, bool value);
    void set(const std::string& key, int value);
    void set(const std::string& key, std::int64_t value);
    void set(const std::string& key, double value);
    void set(const std::string& key, const Data& value);
    // Any value of the kinds above, including dictionaries and arrays; JSON null removes the key.
    void set(const std::string& key, const nlohmann::json& value);
    void removeObject(const std::string& key);

    std::optional<nlohmann::json> object(const std::string& key) const;
    // A text gives itself, a Boolean "1" or "0", a number its decimal text; anything else nothing.
    std::optional<std::string> string(const std::string& key) const;
    // A Boolean gives itself, a number whether it is non-zero, a text whether its first
    // significant character (after spaces, a sign and leading zeros) is Y, y, T, t or 1-9.
    bool boolValue(const std::string& key) const;
    // A number gives its integral part (clamped), a Boolean 1 or 0, a text its leading integer.
    std::int64_t integer(const std::string& key) const;
    // A number gives itself, a Boolean 1 or 0, a text its leading decimal number.
    double doubleValue(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<nlohmann::json> dictionary(const std::string& key) const;
    std::optional<nlohmann::json> array(const std::string& key) const;
    nlohmann::json dictionaryRepresentation() const;

    // Writes the current contents to the file again and waits until they are there. False when the
    // write fails or when the store has stopped saving because a damaged file could not be moved
    // aside. True without a file.
    bool synchronize();
    // Waits until every change made so far is on disk (or its write failed).
    void waitForWrites();
    // waitForWrites() of the process-wide store, if it was ever used; also run when the process
    // exits normally.
    static void waitForStandardWrites();

    ~UserDefaults();

    // The backing file; empty for an in-memory store.
    const std::filesystem::path& file() const { return file_; }

private:
    struct Private {};

public:
    UserDefaults(Private, std::filesystem::path file);

private:
    static std::shared_ptr<UserDefaults>& builtStandard();
    void load();
    void setValue(const std::string& key, nlohmann::json value);
    // Asks the writer for a write of the current contents (starting it on first use); false when
    // there is nothing to write to.
    bool scheduleWriteLocked();
    void writeLoop();
    void waitForWritesLocked(std::unique_lock<std::mutex>& lock);
    const nlohmann::json* findLocked(const std::string& key) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    // Cleared when a damaged file could not be set aside: writing would destroy it.
    bool saving_ = true;
    bool lastWriteFailed_ = false;
    // The writer: `changed_` counts the changes, `written_` is the count the last write finished
    // with; it writes while they differ and ends once `stopping_` is set and nothing is left.
    std::thread writer_;
    std::condition_variable wake_;
    std::condition_variable wrote_;
    std::uint64_t changed_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
};

}  // namespace foundation
