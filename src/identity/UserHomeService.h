#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "identity/UserHomeDelegate.h"

// The application's view of the signed-in user: the identity token (fetched anew on every read),
// the claims decoded from it, the tab relay to the home screen, the analytics and chat
// registrations, and sign-out.
class UserHomeService {
  public:
    virtual ~UserHomeService() = default;

    // Everything that ends a person's session goes through here (the home screen's sign-out, a
    // token that cannot be read, a session the pool no longer has), so the next person finds
    // nothing of them: logs the chat out, forgets the chat and registration marks and what web
    // pages stored, signs the pool user out, empties the shared cookie store and URL cache,
    // forgets the decoded claims, the stored tab and the user's name, page settings and survey answers
    // given part-way in the user defaults (a finished survey whose send failed stays for that person
    // alone), then announces the sign-out (UserHomeServiceImpl::kSignedOutNotification) so that
    // the other services drop what they hold of the person.
    virtual void signOut() = 0;
    // A fresh identity token from the user pool; the empty text when none could be had in time.
    // Blocks the caller while the pool answers, with a bound.
    virtual std::optional<std::string> getIDToken() = 0;
    virtual std::optional<std::string> getCompany() = 0;
    virtual std::optional<std::string> getGuid() = 0;
    // The user-pool wrapper's selected user name; empty when it has none.
    virtual std::string getUserName() = 0;
    // Given and family name, each word capitalised, joined by one space.
    virtual std::string getGivenName() = 0;
    // Fetches and decodes a fresh token and gives its fetch-state claim. A token that cannot be
    // decoded signs the user out and gives the empty text.
    virtual std::optional<std::string> getFetchState() = 0;
    // The tab last set, else Constants::TAB_HOME.
    virtual std::optional<std::int64_t> getTab() = 0;
    virtual void setTab(std::int64_t tab) = 0;
    // Reads the token's claims into the service, without verifying the token. Throws
    // QuillmoretError::DecodeTokenError, changing nothing, when the text is not a decodable token.
    virtual void decodeToken(const std::string& token) = 0;
    virtual void registerAnalytics() = 0;
    virtual void registerIntercom() = 0;
    // Held weakly: the home screen's own lifetime decides how long it stays registered.
    virtual void registerDelegate(std::shared_ptr<UserHomeDelegate> delegate) = 0;
    virtual void handleDeepLinkMessage(std::int64_t tab) = 0;
    virtual void handleNotificationMessage(const std::string& code) = 0;
    // Whether the user defaults carry the explicit sign-out mark.
    virtual std::optional<bool> didSignOut() = 0;
};
