/*
 * Keeps the user-pool sessions in one JSON document in memory and mirrors it to a file. The
 * constructor loads the file once; after that, reads are served from memory, and changes edit the
 * document and then write the whole of it out again. Public methods that touch the document take
 * the mutex, while the helpers expect it to be held already. The document's top level has a
 * "pools" object from construction on, but the levels below it come from the file and are checked
 * whenever they are used.
 */
#include "platform/userpool/SessionStore.h"

#include <chrono>
#include <map>
#include <sstream>

#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/OwnFiles.h"
#include "platform/foundation/Paths.h"
#include "platform/userpool/SessionToken.h"

namespace userpool {

namespace {

constexpr const char* kFileName = "userpool-sessions.json";
constexpr int kFormatVersion = 1;

nlohmann::json emptyStore() {
    return {{"version", kFormatVersion}, {"pools", nlohmann::json::object()}};
}

// Only the outer shape is tested. A damaged pool or user entry does not reject the file, because
// sessionLocked() and poolEntry() cope with it later.
bool isStore(const nlohmann::json& data) {
    return data.is_object() && data.contains("pools") && data["pools"].is_object();
}

// A missing key, a value of another type and a parent that is not an object all give nothing, so
// callers can pass unchecked parts of the file without an exception.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::shared_ptr<SessionStore> SessionStore::forPath(const std::filesystem::path& path, Logger logger) {
    static std::mutex registryMutex;
    // Allocated once and never deleted, so stores stay usable while other static objects are being
    // destroyed at exit.
    static auto* registry = new std::map<std::filesystem::path, std::shared_ptr<SessionStore>>();
    std::lock_guard lock(registryMutex);
    // The path is compared as written, so two spellings of one file get separate stores. The
    // logger counts only for the call that creates the store; later calls with that path get the
    // existing one.
    auto& slot = (*registry)[path];
    if (!slot) slot = std::make_shared<SessionStore>(path, logger);
    return slot;
}

std::filesystem::path SessionStore::defaultPath() {
    return foundation::dataDirectory() / kFileName;
}

SessionStore::SessionStore(std::filesystem::path path, Logger logger)
    : path_(std::move(path)), logger_(logger), data_(emptyStore()) {
    // data_ already holds an empty store here, so load() can return early and leave a valid
    // document. No lock is needed, as no other thread can know the object yet.
    load();
}

void SessionStore::load() {
    // What a crash left: temporary files of interrupted writes, and stores that earlier versions set
    // aside. Both may hold tokens that nothing would ever clear.
    foundation::removeInterruptedWrites(path_);
    auto aside = path_;
    aside += ".corrupt";
    std::error_code ec;
    // The error_code overload does not throw, and the result is ignored because usually there is
    // no such file.
    std::filesystem::remove(aside, ec);

    // A file too large to be the store is removed like an unreadable one; anything else at the name
    // (a folder, a FIFO, a link) holds no tokens of ours and is set aside.
    const auto found = foundation::readOwnFile(path_, kMaxFileBytes, "the user-pool session store",
                                               foundation::OversizedFile::remove);
    if (found.outcome != foundation::OwnFileRead::Outcome::read) return;  // none, or set aside: empty
    const std::string text(found.bytes.begin(), found.bytes.end());
    auto parsed = foundation::BoundedJSON::parse(text);
    if (parsed && isStore(*parsed)) {
        data_ = std::move(*parsed);
        return;
    }
    // Not set aside: an unreadable store may still hold tokens in the clear. Its sessions are lost
    // either way; the user signs in again.
    std::filesystem::remove(path_, ec);
    logger_.error("the session store could not be read; it was removed and starts empty");
}

void SessionStore::save() {
    // The replace handler swaps invalid UTF-8 for the replacement character. With the default
    // handler dump() would throw, after the change was already made in memory.
    auto text = data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!foundation::writeFileAtomically(path_, foundation::dataFromString(text), 0600)) {
        logger_.error("the session store could not be written");
    }
}

// Finds or creates the pool and repairs it: a pool or "users" value that is not an object is
// replaced by an empty one. The reference points into data_, so use it only while the mutex is
// held. It does not save; the caller does.
nlohmann::json& SessionStore::poolEntry(const std::string& poolKey) {
    auto& pool = data_["pools"][poolKey];
    if (!pool.is_object()) pool = nlohmann::json::object();
    if (!pool.contains("users") || !pool["users"].is_object()) pool["users"] = nlohmann::json::object();
    return pool;
}

std::optional<std::string> SessionStore::lastKnownUsername(const std::string& poolKey) const {
    std::lock_guard lock(mutex_);
    // at() is used since data_ is const here and operator[] could not add a missing key; "pools"
    // is present from construction on.
    const auto& pools = data_.at("pools");
    auto it = pools.find(poolKey);
    if (it == pools.end()) return std::nullopt;
    return stringMember(*it, "lastKnownUser");
}

void SessionStore::setLastKnownUsername(const std::string& poolKey, const std::string& username) {
    std::lock_guard lock(mutex_);
    poolEntry(poolKey)["lastKnownUser"] = username;
    save();
}

void SessionStore::clearLastKnownUsername(const std::string& poolKey) {
    std::lock_guard lock(mutex_);
    poolEntry(poolKey).erase("lastKnownUser");
    save();
}

std::optional<UserSession> SessionStore::session(const std::string& poolKey,
                                                 const std::string& username) const {
    std::lock_guard lock(mutex_);
    return sessionLocked(poolKey, username);
}

// Lets removeSession() and removeUser() read a session under the lock they already hold. Calling
// session() there would lock the same non-recursive mutex twice.
std::optional<UserSession> SessionStore::sessionLocked(const std::string& poolKey,
                                                       const std::string& username) const {
    const auto& pools = data_.at("pools");
    auto pool = pools.find(poolKey);
    if (pool == pools.end() || !pool->is_object()) return std::nullopt;
    auto users = pool->find("users");
    if (users == pool->end() || !users->is_object()) return std::nullopt;
    auto entry = users->find(username);
    if (entry == users->end()) return std::nullopt;
    auto idToken = stringMember(*entry, "idToken");
    auto accessToken = stringMember(*entry, "accessToken");
    // Both tokens are required, so an entry with only one counts as no session. The refresh token
    // is optional.
    if (!idToken || !accessToken) return std::nullopt;
    UserSession session;
    session.idToken = *idToken;
    session.accessToken = *accessToken;
    session.refreshToken = stringMember(*entry, "refreshToken");
    auto expiration = entry->find("expiration");
    // The file's number is clamped, so -5 becomes the epoch and 1700000000 is kept. A missing or
    // non-integer value leaves the field as UserSession initialises it.
    if (expiration != entry->end() && expiration->is_number_integer()) {
        session.expirationTime = SessionToken::clampedTime(expiration->get<double>());
    }
    return session;
}

void SessionStore::setSession(const std::string& poolKey, const std::string& username,
                              const UserSession& session) {
    std::lock_guard lock(mutex_);
    // The entry is built afresh and replaces the old one completely, so a session without a
    // refresh token also drops the one stored before. Fractions of a second are cut off:
    // 1700000000.9 is stored as 1700000000.
    nlohmann::json entry = {
        {"idToken", session.idToken},
        {"accessToken", session.accessToken},
        {"expiration",
         std::chrono::duration_cast<std::chrono::seconds>(session.expirationTime.time_since_epoch()).count()},
    };
    if (session.refreshToken) entry["refreshToken"] = *session.refreshToken;
    poolEntry(poolKey)["users"][username] = std::move(entry);
    save();
}

std::optional<UserSession> SessionStore::removeSession(const std::string& poolKey,
                                                       const std::string& username) {
    std::lock_guard lock(mutex_);
    // Read before the erase, since afterwards there is nothing left to return. An entry without
    // both tokens is still erased, but nothing is returned for it.
    auto removed = sessionLocked(poolKey, username);
    auto& users = poolEntry(poolKey)["users"];
    // The file is rewritten only when an entry was really erased.
    if (users.erase(username) > 0) save();
    return removed;
}

std::optional<UserSession> SessionStore::removeUser(const std::string& poolKey, const std::string& username) {
    std::lock_guard lock(mutex_);
    auto removed = sessionLocked(poolKey, username);
    auto& pool = poolEntry(poolKey);
    // Both removals are collected in one flag, so the session and the remembered name leave the
    // file in a single write, and an unknown user causes none.
    bool changed = pool["users"].erase(username) > 0;
    // Only the name of the user who leaves: another user remembered since stays the current one.
    if (stringMember(pool, "lastKnownUser") == username) {
        pool.erase("lastKnownUser");
        changed = true;
    }
    if (changed) save();
    return removed;
}

}  // namespace userpool
