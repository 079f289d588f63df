/*
 * Checks a response cache bounded by total bytes, which drops the oldest responses first and keeps
 * nothing once its capacity is zero.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URLCache.h"

namespace {

using foundation::Data;
using foundation::URLCache;

TEST(URLCacheTest, KeepsTheNewestResponsesWithinTheMemoryCapacity) {
    URLCache cache(10, 100);
    cache.storeCachedResponse("https://a/1", Data(4, 1));
    cache.storeCachedResponse("https://a/2", Data(4, 2));
    cache.storeCachedResponse("https://a/1", Data(3, 3));  // replaces, and is now the newest
    EXPECT_EQ(cache.currentMemoryUsage(), 7u);
    cache.storeCachedResponse("https://a/3", Data(4, 4));  // 11 bytes: the oldest goes
    EXPECT_EQ(cache.cachedResponse("https://a/2"), std::nullopt);
    EXPECT_EQ(cache.cachedResponse("https://a/1"), Data(3, 3));
    EXPECT_EQ(cache.cachedResponseCount(), 2u);

    // 11 bytes exceed the whole capacity of 10, so the response is not kept, and nothing is
    // dropped to make room for it.
    cache.storeCachedResponse("https://a/huge", Data(11, 5));
    EXPECT_EQ(cache.cachedResponse("https://a/huge"), std::nullopt);
    EXPECT_EQ(cache.cachedResponseCount(), 2u);

    // Lowering the capacity evicts at once: 3 + 4 = 7 bytes must come down to 4. The first
    // response goes although it was read last, so age counts from storing, not reading.
    cache.setMemoryCapacity(4);
    EXPECT_EQ(cache.cachedResponseCount(), 1u);
    EXPECT_EQ(cache.cachedResponse("https://a/3"), Data(4, 4));
}

TEST(URLCacheTest, EmptiedWithNoCapacityItKeepsNothingAfterwards) {
    // The shared cache is process-wide, so the default capacities hold only if nothing changed
    // them earlier; this case leaves both at zero.
    auto cache = URLCache::shared();
    EXPECT_EQ(cache, URLCache::shared());
    EXPECT_EQ(cache->memoryCapacity(), URLCache::kDefaultMemoryCapacity);
    EXPECT_EQ(cache->diskCapacity(), URLCache::kDefaultDiskCapacity);
    cache->storeCachedResponse("https://a/feed", Data{1});
    ASSERT_EQ(cache->cachedResponseCount(), 1u);

    cache->removeAllCachedResponses();
    cache->setDiskCapacity(0);
    cache->setMemoryCapacity(0);
    EXPECT_EQ(cache->cachedResponseCount(), 0u);
    cache->storeCachedResponse("https://a/feed", Data{1});
    // An empty response would fit into zero bytes by size, yet it is not kept either.
    cache->storeCachedResponse("https://a/empty", Data{});
    EXPECT_EQ(cache->cachedResponseCount(), 0u);
    EXPECT_EQ(cache->diskCapacity(), 0u);
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
}

}  // namespace
