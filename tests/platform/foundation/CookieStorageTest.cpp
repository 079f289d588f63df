/*
 * Exercises the cookie store through its public calls: what counts as the same cookie, how an
 * expired cookie acts as a deletion, and what observers are told and in what order. Cases build
 * cookies with a helper that fills in a common domain and path, then compare the stored contents
 * as "name=value" text. The last case uses the process-wide shared store and empties it again; the
 * others have a store of their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"

namespace {

using foundation::HTTPCookie;
using foundation::HTTPCookieStorage;
using Change = HTTPCookieStorage::Change;
using namespace std::chrono_literals;

HTTPCookie cookie(std::string name, std::string value, std::string domain = "app.example.com",
                  std::string path = "/") {
    HTTPCookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    return c;
}

std::vector<std::string> names(const std::vector<HTTPCookie>& cookies) {
    std::vector<std::string> result;
    for (const auto& c : cookies) result.push_back(c.name + "=" + c.value);
    return result;
}

// The callback holds a pointer to this object, so it must not be moved or destroyed while a
// storage may still call it.
struct Recorder {
    std::vector<std::pair<Change, std::string>> events;
    HTTPCookieStorage::Observer observer() {
        return [this](Change change, const HTTPCookie& c) { events.emplace_back(change, c.name); };
    }
};

TEST(CookieStorageTest, ACookieIsIdentifiedByNameDomainAndPath) {
    HTTPCookieStorage storage;
    EXPECT_TRUE(storage.setCookie(cookie("session", "a")));
    // Domains compare without regard to case, so "b" replaces "a" and the list below has three
    // entries, not four.
    EXPECT_TRUE(storage.setCookie(cookie("session", "b", "APP.example.com")));  // same cookie
    EXPECT_TRUE(storage.setCookie(cookie("session", "c", "app.example.com", "/feed")));
    EXPECT_TRUE(storage.setCookie(cookie("session", "d", "other.example.com")));
    EXPECT_EQ(names(storage.cookies()), (std::vector<std::string>{"session=b", "session=c", "session=d"}));

    // Deletion goes by name, domain and path; the value differs from the stored "c" and the cookie
    // still goes.
    storage.deleteCookie(cookie("session", "any value", "app.example.com", "/feed"));
    EXPECT_EQ(names(storage.cookies()), (std::vector<std::string>{"session=b", "session=d"}));

    EXPECT_FALSE(storage.setCookie(cookie("", "x")));
    EXPECT_FALSE(storage.setCookie(cookie("name", "x", "")));
    EXPECT_EQ(storage.cookies().size(), 2u);
}

TEST(CookieStorageTest, SettingAnExpiredCookieRemovesTheStoredOne) {
    HTTPCookieStorage storage;
    auto lasting = cookie("lasting", "1");
    lasting.expires = std::chrono::system_clock::now() + 24h;
    storage.setCookie(lasting);
    storage.setCookie(cookie("session", "1"));

    // A cookie whose expiry has passed is accepted, hence true, but it is not stored and takes out
    // the one with its identity.
    auto expire = cookie("session", "");
    expire.expires = std::chrono::system_clock::now() - 1s;
    EXPECT_TRUE(storage.setCookie(expire));
    EXPECT_EQ(names(storage.cookies()), (std::vector<std::string>{"lasting=1"}));
}

TEST(CookieStorageTest, ObserversHearEveryAdditionAndDeletion) {
    HTTPCookieStorage storage;
    Recorder first, second;
    const auto firstToken = storage.addObserver(first.observer());
    storage.addObserver(second.observer());

    storage.setCookie(cookie("a", "1"));
    storage.setCookie(cookie("b", "1"));
    // Nothing is stored under this name, so neither observer gets an event for it.
    storage.deleteCookie(cookie("missing", ""));
    storage.removeObserver(firstToken);
    storage.removeAll();

    using Events = std::vector<std::pair<Change, std::string>>;
    EXPECT_EQ(first.events, (Events{{Change::Set, "a"}, {Change::Set, "b"}}));
    EXPECT_EQ(
        second.events,
        (Events{{Change::Set, "a"}, {Change::Set, "b"}, {Change::Deleted, "a"}, {Change::Deleted, "b"}}));
    EXPECT_TRUE(storage.cookies().empty());
}

TEST(CookieStorageTest, AnObserverMayUseTheStorage) {
    HTTPCookieStorage storage;
    std::size_t seen = 0;
    // The observer calls back into the storage, which would deadlock if it were called under a
    // non-recursive lock. It also sees the new cookie already stored.
    storage.addObserver([&](Change, const HTTPCookie&) { seen = storage.cookies().size(); });
    storage.setCookie(cookie("a", "1"));
    EXPECT_EQ(seen, 1u);
}

TEST(CookieStorageTest, SharedIsOneStore) {
    EXPECT_EQ(HTTPCookieStorage::shared(), HTTPCookieStorage::shared());
    HTTPCookieStorage::shared()->setCookie(cookie("a", "1"));
    for (const auto& c : HTTPCookieStorage::shared()->cookies()) HTTPCookieStorage::shared()->deleteCookie(c);
    EXPECT_TRUE(HTTPCookieStorage::shared()->cookies().empty());
}

}  // namespace
