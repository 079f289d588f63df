#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/userpool/Logger.h"
#include "platform/userpool/UserSession.h"

namespace userpool {

// The pools' session tokens and last known user names, kept in one file of mode 0600 in the data
// folder and rewritten atomically on every change. Entries are kept per pool (by app client id) and
// per user name. Safe from any thread.
//
// A file that cannot be read as a store is removed (it may hold tokens), reported, and the store
// starts empty; temporary files of interrupted writes are removed when the store is read. When a
// write fails the change is kept in memory and reported.
class SessionStore {
  public:
    // The store of the file at `path`, shared by every pool of the process that uses that file.
    static std::shared_ptr<SessionStore> forPath(const std::filesystem::path& path, Logger logger = Logger());
    // dataDirectory()/userpool-sessions.json
    static std::filesystem::path defaultPath();
    // Tokens of a few pools and users: a larger file is not the store.
    static constexpr std::size_t kMaxFileBytes = 4u << 20;

    // Reads the file at `path` now (a fresh instance, not shared).
    explicit SessionStore(std::filesystem::path path, Logger logger = Logger());

    std::optional<std::string> lastKnownUsername(const std::string& poolKey) const;
    void setLastKnownUsername(const std::string& poolKey, const std::string& username);
    void clearLastKnownUsername(const std::string& poolKey);

    std::optional<UserSession> session(const std::string& poolKey, const std::string& username) const;
    void setSession(const std::string& poolKey, const std::string& username, const UserSession& session);
    // Returns the session that was removed.
    std::optional<UserSession> removeSession(const std::string& poolKey, const std::string& username);
    // Everything kept of `username`: the session, and the last known user name when it is theirs.
    // Returns the session that was removed.
    std::optional<UserSession> removeUser(const std::string& poolKey, const std::string& username);

    const std::filesystem::path& path() const { return path_; }

  private:
    void load();
    // With mutex_ held:
    void save();
    std::optional<UserSession> sessionLocked(const std::string& poolKey, const std::string& username) const;
    nlohmann::json& poolEntry(const std::string& poolKey);

    std::filesystem::path path_;
    Logger logger_;
    mutable std::mutex mutex_;
    nlohmann::json data_;
};

}  // namespace userpool
