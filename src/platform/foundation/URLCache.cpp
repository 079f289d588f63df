/*
 * Keeps response bodies in a list in storing order, with a map from URL to list position for
 * lookup. Storing appends a body, adds its size to a running total and then evicts from the front
 * until the total fits. One mutex guards the list, map, total and both capacities, so they change
 * together.
 */
#include "platform/foundation/URLCache.h"

#include <iterator>

namespace foundation {

std::shared_ptr<URLCache> URLCache::shared() {
    // The pointer is never deleted, so the cache outlives static destruction at exit.
    static auto* instance = new std::shared_ptr<URLCache>(std::make_shared<URLCache>());
    return *instance;
}

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {}

void URLCache::storeCachedResponse(const std::string& url, const Data& body) {
    std::lock_guard lock(mutex_);
    // Runs before the size check, so a new body too large to keep still drops the stale one.
    if (auto it = index_.find(url); it != index_.end()) removeLocked(it->second);
    // A cache with no capacity keeps nothing, not even empty bodies.
    if (memoryCapacity_ == 0 || body.size() > memoryCapacity_) return;
    entries_.push_back({url, body});
    index_[url] = std::prev(entries_.end());
    usage_ += body.size();
    trimLocked();
}

std::optional<Data> URLCache::cachedResponse(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = index_.find(url);
    if (it == index_.end()) return std::nullopt;
    // Returns a copy made under the lock; reading does not postpone eviction.
    return it->second->body;
}

void URLCache::removeCachedResponse(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(url); it != index_.end()) removeLocked(it->second);
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    usage_ = 0;
}

std::size_t URLCache::cachedResponseCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

void URLCache::setMemoryCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    trimLocked();
}

void URLCache::setDiskCapacity(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
}

std::size_t URLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

std::size_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

// The caller holds the mutex, which is not recursive. The list node goes last because its size and
// URL are read first.
void URLCache::removeLocked(std::list<Entry>::iterator entry) {
    usage_ -= entry->body.size();
    index_.erase(entry->url);
    entries_.erase(entry);
}

// With capacity 100, bodies of 60, 30 and 50 total 140; dropping the 60 leaves 80.
void URLCache::trimLocked() {
    while (usage_ > memoryCapacity_ && !entries_.empty()) removeLocked(entries_.begin());
}

}  // namespace foundation
