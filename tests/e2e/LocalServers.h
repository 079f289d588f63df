#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "e2e/WindowSession.h"
#include "support/TestHttpServer.h"

namespace e2e {

// `text` with every `marker` in it replaced by `value`.
std::string replaced(std::string text, const std::string& marker, const std::string& value);
// A 200 answer of the HTML page `page`.
testsupport::ScriptedResponse html(const std::string& page);

// The dev build's user pool (127.0.0.1:9229) and backend (127.0.0.1:8480), played by test servers.
// The pool answers the passwordless sign-in of kUsername with identity tokens (which carry
// kGivenName, kFamilyName, kGuid and kCompany: the Invite tab shares a referral link) and takes a
// registration (a code of 111111 is refused, here as on sign-in); the backend answers the mobile
// state with `surveyType` and serves the web application's pages from kPage.
struct LocalServers {
    static constexpr int kPoolPort = 9229;
    static constexpr int kBackendPort = 8480;
    static constexpr const char* kUsername = "5551234568";
    static constexpr const char* kGivenName = "Dana";
    static constexpr const char* kFamilyName = "Okafor";
    static constexpr const char* kGuid = "5e1d0c2a-7b3f-4e8a-9c61-2f4d8b0a6e13";
    static constexpr const char* kCompany = "brightwater";
    // The web application's page: one button per bridge event, below them the person's cards (each
    // load of the feed brings new ones; @CARDS@ stands for them), and the app's refresh hook, which
    // shows the message it gets in place of the cards and records it with a request to
    // /mobile/record?<message>. A button that takes the focus is recorded as
    // /mobile/record?focus-<id>@<page's path> (ids chat, link, logout).
    static const char* const kPage;

    explicit LocalServers(const std::string& surveyType);

    // The pool's operation (after the service name in X-Amz-Target).
    static std::string operationOf(const testsupport::RecordedRequest& request);
    // Requests the backend got for `path`.
    std::vector<testsupport::RecordedRequest> backendRequests(const std::string& path) const;

    // Wait (with screenshots named `shot`) until the welcome screen, or the sign-in screen, shows.
    static bool waitForWelcome(WindowSession& session, const std::string& shot);
    static bool waitForSignInScreen(WindowSession& session, const std::string& shot);

    // Walks a person through sign-in from the welcome screen: Sign In, the ten-digit `phone` typed
    // (a slip corrected with a backspace on the way), the code typed once `code` answers it (it is
    // asked until then, once the code screen shows). Screenshots go under `name`-….
    static void signIn(WindowSession& session, const std::string& name, const std::string& phone = kUsername,
                       const std::function<std::optional<std::string>()>& code = [] { return "123456"; });
    // Waits until the code screen shows, ready for the first digit.
    static bool waitForCodeScreen(WindowSession& session, const std::string& shot);
    // Waits until the home page's green first button shows (once the engine has drawn kPage) and
    // the screen has settled; answers the row it starts at (-1 when it did not show) and how many
    // screenshots on the way showed the Invite tab's content, which the home screen keeps beneath
    // the page, instead.
    struct HomePage {
        int top = -1;
        int staleShots = 0;
    };
    static HomePage waitForHomePage(WindowSession& session, const std::string& shot);
    // Waits until the settled screen shows the home page's first button at `top` again, give or take
    // kEdgeMargin rows: the header's shadow falls over the page's first rows, so the first row that
    // reads as the button's green moves a little with what is drawn beside it.
    static bool waitForHomePageAt(WindowSession& session, const std::string& shot, int top);
    static constexpr int kEdgeMargin = 2;
    // The share sheet over the Invite page: the page's white dimmed to grey above it, its white
    // Cancel button at the bottom.
    static bool showsShareSheet(const Screenshot& screen);
    // The bottom borders of the form fields the screen shows (the sign-up screens' underlined
    // fields), top to bottom. The rows of one border, and a field's top border 39 rows above its
    // bottom, fold into the bottom.
    static constexpr int kFieldLeft = 21, kFieldRight = 353;
    static std::vector<int> fieldBottoms(const Screenshot& screen);

    // The backend answers the messenger as the chat service would, with kUsername's conversation:
    // what the assistant was given to say by `assistantSays` so far; while `down` holds, each
    // connection is dropped unanswered instead.
    void serveChat(std::shared_ptr<std::atomic<bool>> down = nullptr);
    void assistantSays(const std::string& text);

    // While down, the backend's pages get no answer: each connection is dropped unanswered.
    void setBackendDown(bool down) { *backendDown_ = down; }

    std::string idToken;
    struct Chat;
    std::shared_ptr<Chat> chat_;
    std::shared_ptr<std::atomic<bool>> backendDown_ = std::make_shared<std::atomic<bool>>(false);
    testsupport::TestHttpServer pool{kPoolPort};
    testsupport::TestHttpServer backend{kBackendPort};
};

}  // namespace e2e
