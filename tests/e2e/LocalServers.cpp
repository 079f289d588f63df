#include "e2e/LocalServers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/userpool/UserPoolFixture.h"

namespace e2e {

using nlohmann::json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

std::string replaced(std::string text, const std::string& marker, const std::string& value) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

ScriptedResponse html(const std::string& page) {
    return ScriptedResponse(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
}

const char* const LocalServers::kPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 20px sans-serif; }
  button { display: block; width: 100%; height: 120px; font-size: 22px; border: 0; border-bottom: 2px solid #fff; }
  #chat { background: #2a7; } #link { background: #27a; } #logout { background: #a27; }
  #cards { margin: 0; padding: 8px 16px; height: 24px; }
</style></head><body>
<button id="chat" onclick="send('CHAT', {})">Chat</button>
<button id="link" onclick="send('EXTERNAL_LINK', {url: 'http://127.0.0.1:8480/mobile/outside'})">Link</button>
<button id="logout" onclick="send('LOGOUT', {})">Log out</button>
<p id="cards">@CARDS@</p>
<script>
  // What happens is recorded in the order it happened: one request after another.
  let recorded = Promise.resolve();
  function record(what) { recorded = recorded.then(() => fetch('/mobile/record?' + what)).catch(() => {}); }
  // Each control that takes the focus is recorded, with the page it is on.
  document.addEventListener('focus', function (e) {
    if (e.target.id) record('focus-' + e.target.id + '@' + location.pathname);
  }, true);
  function send(event, data) { window.webkit.messageHandlers.buttonClicked.postMessage({event: event, data: data}); }
  window.app = { injector: { instance: { publishMessage: function (m) {
    document.getElementById('cards').textContent = 'Cards refreshed: ' + m;
    record(encodeURIComponent(m));
    return true;
  } } } };
</script></body></html>)page";

namespace {
ScriptedResponse pageWithCards(const std::string& cards) { return html(replaced(LocalServers::kPage, "@CARDS@", cards)); }
}  // namespace

LocalServers::LocalServers(const std::string& surveyType) {
    const auto expiry = std::chrono::system_clock::now() + std::chrono::hours(1);
    // The person's guid and company make the referral link the Invite tab shares, under the name.
    idToken = userpooltest::makeToken(kUsername, expiry, "id-e2e",
                                      {{"custom:guid", kGuid},
                                       {"custom:company", kCompany},
                                       {"given_name", kGivenName},
                                       {"family_name", kFamilyName}});
    const std::string access = userpooltest::makeToken(kUsername, expiry, "access-e2e");
    pool.handle("POST", "/", [this, access](const RecordedRequest& request) {
        const auto op = operationOf(request);
        if (op == "ForgotPassword")
            return ScriptedResponse::json(
                200, R"({"CodeDeliveryDetails":{"AttributeName":"phone_number","DeliveryMedium":"SMS","Destination":"+*******4568"}})");
        // A registration waits for its code, as a sign-in does.
        if (op == "SignUp")
            return ScriptedResponse::json(
                200, R"({"UserConfirmed":false,"UserSub":"sub-e2e","CodeDeliveryDetails":{"AttributeName":"phone_number","DeliveryMedium":"SMS","Destination":"+*******4568"}})");
        // Any code goes through but 111111, which the pool refuses as a person's mistyped code.
        if (op == "ConfirmForgotPassword" || op == "ConfirmSignUp") {
            if (request.body.find("\"111111\"") != std::string::npos)
                return ScriptedResponse::json(400, R"({"__type":"CodeMismatchException","message":"Invalid verification code provided."})");
            return ScriptedResponse::json(200, "{}");
        }
        if (op == "InitiateAuth")
            return ScriptedResponse::json(
                200, json{{"AuthenticationResult",
                           {{"IdToken", idToken}, {"AccessToken", access}, {"RefreshToken", "refresh-e2e"},
                            {"ExpiresIn", 3600}, {"TokenType", "Bearer"}}}}
                         .dump());
        if (op == "GetUser")
            return ScriptedResponse::json(
                200, json{{"Username", kUsername},
                          {"UserAttributes", json::array({{{"Name", "phone_number"}, {"Value", std::string("+1") + kUsername}}})}}
                         .dump());
        return ScriptedResponse::json(400, R"({"__type":"InvalidParameterException","message":"not scripted"})");
    });
    backend.respond("GET", "/v1/client/mobilestate",
                    ScriptedResponse::json(200, json{{"survey", {{"type", surveyType}, {"questionIds", json::array()}}}}.dump()));
    // Each load of the feed brings cards of its own, as a backend's fresh cards would.
    backend.handle("GET", "/mobile/feed",
                   [loads = std::make_shared<std::atomic<int>>(0), down = backendDown_](const RecordedRequest&) {
                       if (*down) return ScriptedResponse::reset();
                       return pageWithCards("Cards of load " + std::to_string(++*loads));
                   });
    for (const char* page : {"/mobile/profile", "/mobile/referral"})
        backend.respond("GET", page, pageWithCards("No cards here"));
    // The outside page has two fields under its buttons (a screen reader reads what they hold),
    // and says it is alive a few times a second, for as long as it runs.
    auto outside = pageWithCards("No cards here");
    outside.body.replace(outside.body.rfind("</body>"), 7,
                         "<label for='note'>Note</label> <input id='note' value='Rent is due'>"
                         " <label for='pin'>PIN</label> <input id='pin' type='password' value='4321'>"
                         "<script>setInterval(function () { fetch('/mobile/record?alive@' + location.pathname); }, "
                         "250);</script></body>");
    backend.respond("GET", "/mobile/outside", outside);
    backend.respond("GET", "/mobile/record", ScriptedResponse(204));
}

struct LocalServers::Chat {
    std::mutex mutex;
    std::vector<std::string> said;
};

void LocalServers::serveChat(std::shared_ptr<std::atomic<bool>> down) {
    chat_ = std::make_shared<Chat>();
    if (!down) down = std::make_shared<std::atomic<bool>>(false);
    backend.handle("PUT", "/chat/user", [down](const RecordedRequest&) {
        return *down ? ScriptedResponse::reset() : ScriptedResponse::json(200, "{}");
    });
    // The conversation, or what came after the message numbered in "after=" (the held poll's
    // wait is not kept: an answer with nothing new sends the messenger to its idle gap).
    backend.handle("GET", "/chat/conversation", [chat = chat_, down](const RecordedRequest& request) {
        if (*down) return ScriptedResponse::reset();
        std::size_t after = 0;
        if (const auto at = request.query.find("after="); at != std::string::npos)
            after = std::stoul(request.query.substr(at + 6));
        json messages = json::array();
        std::lock_guard lock(chat->mutex);
        for (std::size_t id = after + 1; id <= chat->said.size(); ++id)
            messages.push_back({{"id", id}, {"from", "assistant"}, {"text", chat->said[id - 1]}, {"time", 1.7e9 + double(id)}});
        return ScriptedResponse::json(200, json{{"user", kUsername}, {"messages", messages}, {"more", false}}.dump());
    });
}

void LocalServers::assistantSays(const std::string& text) {
    std::lock_guard lock(chat_->mutex);
    chat_->said.push_back(text);
}

std::string LocalServers::operationOf(const RecordedRequest& request) {
    const auto target = request.header("X-Amz-Target").value_or("");
    return target.substr(target.find('.') + 1);
}

std::vector<RecordedRequest> LocalServers::backendRequests(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : backend.requests())
        if (r.path == path) out.push_back(r);
    return out;
}

bool LocalServers::waitForWelcome(WindowSession& session, const std::string& shot) {
    return WindowSession::waitUntil(
        [&] {
            // Lines of the carousel's dark text on the light screen, and the buttons in their own
            // tint: the screen shows.
            const Screenshot screen(session.screenshot(shot));
            const int dark = screen.darkPixels(0, 110, 375, 100);
            return dark > 300 && dark < 10000 && screen.pixelsOf(0x00, 0x66, 0xCC, 0, 520, 375, 147, 0) > 0;
        },
        120) &&
           // The screen has come up (clicks reach it): one of its controls has the focus (Sign In
           // at first, the one that opened a screen when that screen closes).
           session.waitForFocus("^(Welcome pages|Sign In|Register)$");
}

bool LocalServers::waitForSignInScreen(WindowSession& session, const std::string& shot) {
    return WindowSession::waitUntil(
        [&] {
            const int dark = Screenshot(session.screenshot(shot)).darkPixels(24, 202, 140, 20);  // the field's caption
            return dark > 30 && dark < 1500;
        },
        120) &&
           session.waitForFocus("^Back$");  // clicks reach it once it has come up
}

bool LocalServers::waitForCodeScreen(WindowSession& session, const std::string& shot) {
    return WindowSession::waitUntil(
        [&] {
            // The phone field has gone, the code screen's caption shows, undimmed, and the first box
            // has the focus (its underline turns blue): digits typed before that would be lost.
            Screenshot screen(session.screenshot(shot));
            return screen.darkPixels(24, 242, 327, 12) < 5 && screen.darkPixels(24, 160, 327, 20) > 30 &&
                   screen.pixelsNear(51, 154, 214, 30, 228, 55, 14) > 20;
        },
        120) &&
           session.waitUntilStill(shot + "-still");  // keys reach it once it has slid in
}

LocalServers::HomePage LocalServers::waitForHomePage(WindowSession& session, const std::string& shot) {
    // The Invite tab's button, in a button's tint, in window points.
    constexpr int x = 100, y = 244, w = 175, h = 44;
    HomePage page;
    session.waitUntilSettled(shot, [&](const Screenshot& screen) {
        page.top = screen.firstRowOf(0x22, 0xaa, 0x77);
        if (page.top < 0 && screen.pixelsNear(0x00, 0x66, 0xcc, x, y, w, h) > 20 && page.staleShots++ == 0)
            session.screenshot(shot + "-stale");
        return page.top >= 0;
    });
    return page;
}

bool LocalServers::waitForHomePageAt(WindowSession& session, const std::string& shot, int top) {
    return session.waitUntilSettled(shot, [&](const Screenshot& screen) {
        const int now = screen.firstRowOf(0x22, 0xaa, 0x77);
        return now >= 0 && std::abs(now - top) <= kEdgeMargin;
    });
}

bool LocalServers::showsShareSheet(const Screenshot& screen) {
    constexpr int kCancelY = 630;
    return screen.pixelsNear(153, 153, 153, 20, 80, 335, 30) > 5000 &&
           screen.pixelsNear(255, 255, 255, 20, kCancelY - 15, 335, 30) > 5000;
}

std::vector<int> LocalServers::fieldBottoms(const Screenshot& screen) {
    const auto lines = screen.linesAcross(kFieldLeft, kFieldRight);
    std::vector<int> bottoms;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 < lines.size() && lines[i + 1] - lines[i] <= 45) continue;
        bottoms.push_back(lines[i]);
    }
    return bottoms;
}

void LocalServers::signIn(WindowSession& session, const std::string& name, const std::string& phone,
                          const std::function<std::optional<std::string>()>& code) {
    ASSERT_TRUE(waitForWelcome(session, name + "-0-welcome")) << session.output();
    session.click(187, 562);
    ASSERT_TRUE(waitForSignInScreen(session, name + "-1-signin"));
    session.click(187, 246);
    session.type(phone.substr(0, 9) + "7");
    session.key("BackSpace");
    session.type(phone.substr(9));
    session.screenshot(name + "-2-typed");
    session.click(187, 342);
    // The code screen focuses its first box; each digit moves on to the next.
    ASSERT_TRUE(waitForCodeScreen(session, name + "-3-code")) << session.output();
    std::optional<std::string> digits;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (digits = code()).has_value(); }, 120)) << "no code came";
    session.type(*digits);
}

}  // namespace e2e
