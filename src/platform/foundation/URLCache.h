#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace foundation {

// The process's shared URL cache: response bodies by absolute URL, held in memory within the
// memory capacity (the oldest go first when it is exceeded). The disk capacity is kept as a setting
// only; nothing is written to disk. Safe to use from any thread.
class URLCache {
public:
    static constexpr std::size_t kDefaultMemoryCapacity = 512 * 1024;
    static constexpr std::size_t kDefaultDiskCapacity = 10 * 1024 * 1024;

    static std::shared_ptr<URLCache> shared();

    URLCache(std::size_t memoryCapacity = kDefaultMemoryCapacity,
             std::size_t diskCapacity = kDefaultDiskCapacity);

    // A body larger than the memory capacity (or any body, at capacity 0) is not kept. Storing a URL again
    // replaces its body.
    void storeCachedResponse(const std::string& url, const Data& body);
    std::optional<Data> cachedResponse(const std::string& url) const;
    void removeCachedResponse(const std::string& url);
    void removeAllCachedResponses();

    std::size_t cachedResponseCount() const;
    std::size_t currentMemoryUsage() const;

    // Lowering the memory capacity drops the oldest responses until the rest fit.
    void setMemoryCapacity(std::size_t bytes);
    void setDiskCapacity(std::size_t bytes);
    std::size_t memoryCapacity() const;
    std::size_t diskCapacity() const;

private:
    struct Entry {
        std::string url;
        Data body;
    };
    void removeLocked(std::list<Entry>::iterator entry);
    void trimLocked();

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // oldest first
    std::map<std::string, std::list<Entry>::iterator> index_;
    std::size_t usage_ = 0;
    std::size_t memoryCapacity_;
    std::size_t diskCapacity_;
};

}  // namespace foundation
