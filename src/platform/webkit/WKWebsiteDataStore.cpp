/*
 * Tracks which kinds of data each site stored and removes them by kind. Cookies of the persistent
 * store live in the shared cookie storage instead, so removeData clears them there and dataRecords
 * merges them into its answer.
 */
#include "platform/webkit/WKWebsiteDataStore.h"

#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/HTTPCookieStorage.h"

namespace webkit {

std::set<std::string> WKWebsiteDataStore::allWebsiteDataTypes() {
    return {kCookies, kLocalStorage, kSessionStorage, kIndexedDBDatabases, kDiskCache, kMemoryCache};
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::defaultDataStore() {
    // Never deleted, so the store stays valid while other statics are destroyed at exit.
    static auto* store = new std::shared_ptr<WKWebsiteDataStore>(std::make_shared<WKWebsiteDataStore>(true));
    return *store;
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::nonPersistentDataStore() {
    return std::make_shared<WKWebsiteDataStore>(false);
}

void WKWebsiteDataStore::removeData(const std::set<std::string>& types, std::function<void()> completion) {
    if (persistent_ && types.count(kCookies)) foundation::HTTPCookieStorage::shared()->removeAll();
    for (auto it = records_.begin(); it != records_.end();) {
        for (const auto& type : types) it->second.erase(type);
        // A site left with no kinds loses its record; erase returns the next iterator, which keeps
        // the loop valid.
        it = it->second.empty() ? records_.erase(it) : std::next(it);
    }
    ++removals_;
    lastRemoved_ = types;
    didChange("dataRecords");
    // Posted rather than called, so the completion never runs inside removeData, even when there
    // was nothing to remove.
    if (completion) dispatch::postToMain(std::move(completion));
}

void WKWebsiteDataStore::recordData(const std::string& site, const std::string& type) {
    // A kind already recorded for the site is not announced again.
    if (!records_[site].insert(type).second) return;
    didChange("dataRecords");
}

std::map<std::string, std::set<std::string>> WKWebsiteDataStore::dataRecords() const {
    // Works on a copy, so the shared cookies never enter records_.
    auto records = records_;
    if (persistent_) {
        for (const auto& cookie : foundation::HTTPCookieStorage::shared()->cookies()) {
            auto site = cookie.domain;
            // Cookie domains with and without a leading dot then fall under one site.
            if (!site.empty() && site.front() == '.') site.erase(0, 1);
            records[site].insert(kCookies);
        }
    }
    return records;
}

}  // namespace webkit
