#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/uikit/ModelObject.h"

namespace webkit {

// Where web views keep what sites store: cookies, local and session storage, databases, caches.
//
// The default store is the persistent one that every web view shares; its cookies are the process's
// shared cookie store (foundation::HTTPCookieStorage), which the presenter mirrors into the engine.
// The other kinds of data live in the engine; the engine reports each site that stored some
// (`recordData`), so the model knows what there is and what a removal has taken away. A
// non-persistent store keeps its own records and no cookies of the shared store.
//
// Changes are announced as "dataRecords"; each removal is also counted, so the presenter removes the
// same kinds from the engine.
class WKWebsiteDataStore : public uikit::ModelObject {
  public:
    // Data kinds, as the platform names them.
    static constexpr const char* kCookies = "WKWebsiteDataTypeCookies";
    static constexpr const char* kLocalStorage = "WKWebsiteDataTypeLocalStorage";
    static constexpr const char* kSessionStorage = "WKWebsiteDataTypeSessionStorage";
    static constexpr const char* kIndexedDBDatabases = "WKWebsiteDataTypeIndexedDBDatabases";
    static constexpr const char* kDiskCache = "WKWebsiteDataTypeDiskCache";
    static constexpr const char* kMemoryCache = "WKWebsiteDataTypeMemoryCache";
    static std::set<std::string> allWebsiteDataTypes();

    static std::shared_ptr<WKWebsiteDataStore> defaultDataStore();
    static std::shared_ptr<WKWebsiteDataStore> nonPersistentDataStore();

    explicit WKWebsiteDataStore(bool persistent) : persistent_(persistent) {}

    bool isPersistent() const { return persistent_; }

    // Removes every kind in `types` for every site; `completion` runs on the next main-queue turn.
    void removeData(const std::set<std::string>& types, std::function<void()> completion = {});
    int removalCount() const { return removals_; }
    const std::set<std::string>& lastRemovedTypes() const { return lastRemoved_; }

    // ---- Engine side
    // The engine reports that `site` (a host) stored data of kind `type`.
    void recordData(const std::string& site, const std::string& type);
    // Site -> kinds of data it stored, cookies of the default store included.
    std::map<std::string, std::set<std::string>> dataRecords() const;

  private:
    bool persistent_;
    std::map<std::string, std::set<std::string>> records_;
    int removals_ = 0;
    std::set<std::string> lastRemoved_;
};

}  // namespace webkit
