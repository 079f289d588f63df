// The home page's frames and new windows in the real web engine: frames inside the page (another
// origin, a sandboxed one, srcdoc, data:) load in place and cannot drive the app through the
// bridge, while the page's own button still does; a new window the page asks for (a target=_blank
// link, window.open) opens in the in-app browser, and one asked for there opens in that browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "core/Config.h"
#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::LocalServers;
using e2e::html;
using e2e::replaced;
using e2e::Screenshot;
using e2e::WindowSession;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr int kRowHeight = 80;
// The in-app browser's Close button, in window points.
constexpr int kCloseX = 40, kCloseY = 42;

// The home page: the page's own button (green, it opens an outside link through the bridge), a
// target=_blank link (blue), a window.open button (purple), then four frames.
constexpr const char* kHomePage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 20px sans-serif; }
  .row { display: block; box-sizing: border-box; width: 100%; height: 80px; margin: 0; border: 0; padding: 0;
         font: 20px sans-serif; color: #fff; text-align: center; line-height: 80px; text-decoration: none; }
  #own { background: #2a7; } #blank { background: #27a; } #open { background: #a27; }
  iframe { display: block; width: 100%; height: 40px; border: 0; }
</style></head><body>
<button class="row" id="own" onclick="send('EXTERNAL_LINK', {url: '@OUT@/own'})">Own</button>
<a class="row" id="blank" href="@OUT@/blank" target="_blank">New window</a>
<button class="row" id="open" onclick="window.open('@OUT@/opened')">window.open</button>
<iframe src="@OUT@/frame"></iframe>
<iframe sandbox="allow-scripts" src="/mobile/sandboxed"></iframe>
<iframe srcdoc="<script>fetch('/mobile/record?srcdoc-' + (top === self ? 'top' : 'frame'))</script>"></iframe>
<iframe src="data:text/html,<script>fetch('http://127.0.0.1:8480/mobile/record?data-' + (top === self ? 'top' : 'frame'))</script>"></iframe>
<script>
  function send(event, data) { window.webkit.messageHandlers.buttonClicked.postMessage({event: event, data: data}); }
</script></body></html>)page";

// A hostile frame: it posts every bridge event, to its own window's bridge and to the top's, then
// records where it ran and what its posts did.
constexpr const char* kFramePage = R"page(<!doctype html><script>
  const events = [{event: 'AUTH'}, {event: 'CALL', data: {number: '5551234567'}}, {event: 'CHAT', data: {email: null}},
                  {event: 'EXTERNAL_LINK', data: {url: 'http://127.0.0.1:8480/mobile/from-frame'}},
                  {event: 'HIDE_NAV'}, {event: 'SHOW_NAV'}, {event: 'FIREBASE', data: {event_name: 'from_frame'}},
                  {event: 'LOGOUT'}];
  const outcome = [];
  for (const target of [() => window, () => top]) {
    for (const message of events) {
      try { target().webkit.messageHandlers.buttonClicked.postMessage(message); outcome.push('posted'); }
      catch (error) { outcome.push('refused'); }
    }
  }
  fetch('http://127.0.0.1:8480/mobile/record?@NAME@-' + (top === self ? 'top' : 'frame') + '-' + outcome.join('.'));
</script>)page";

// A page of the outside origin as the in-app browser shows it: an orange target=_blank link.
constexpr const char* kOutsidePage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; }
  a { display: block; height: 80px; background: #c60; color: #fff; font: 20px sans-serif; line-height: 80px; }
</style></head><body><a href="/second" target="_blank">Another window</a>
<script>fetch('/seen?@NAME@-' + (top === self ? 'top' : 'frame'));</script></body></html>)page";

// Every analytics event the bridge's events log, and the frames' own FIREBASE name.
const std::set<std::string> kBridgeEvents{"authorization_failure", "call_button_click", "chat_button_click",
                                          "external_link_click",   "hide_nav_tab_bars", "show_nav_and_tab_bars",
                                          "from_frame",            "logout_button_click"};

class FramesWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string out = outside.baseURL();
        servers.backend.handle("GET", "/mobile/feed",
                               [page = html(replaced(kHomePage, "@OUT@", out))](const RecordedRequest&) { return page; });
        servers.backend.respond("GET", "/mobile/sandboxed", html(replaced(kFramePage, "@NAME@", "sandboxed")));
        outside.respond("GET", "/frame", html(replaced(kFramePage, "@NAME@", "cross")));
        for (const char* name : {"own", "blank", "opened", "second"})
            outside.respond("GET", std::string("/") + name, html(replaced(kOutsidePage, "@NAME@", name)));
        outside.respond("GET", "/seen", ScriptedResponse(204));
    }

    // Signs in and waits until the home page is drawn; its top row is then at pageTop.
    void reachHome(const std::string& name) {
        session.launch();
        LocalServers::signIn(session, name);
        if (HasFatalFailure()) return;
        pageTop = LocalServers::waitForHomePage(session, name + "-4-home").top;
        ASSERT_GE(pageTop, 0) << session.output();
    }
    void clickRow(int index) { session.click(187, pageTop + kRowHeight * index + kRowHeight / 2); }

    // The backend's records whose text starts with `prefix`.
    std::vector<std::string> records(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& r : servers.backendRequests("/mobile/record"))
            if (r.query.rfind(prefix, 0) == 0) found.push_back(r.query);
        return found;
    }
    std::size_t outsideRequests(const std::string& path, const std::string& query = "") const {
        std::size_t count = 0;
        for (const auto& r : outside.requests())
            if (r.path == path && (query.empty() || r.query == query)) ++count;
        return count;
    }
    // The names of the analytics events the program logged, without the environment's prefix.
    std::multiset<std::string> analytics() const {
        std::multiset<std::string> names;
        std::ifstream in(session.dataFolder() / "analytics.jsonl");
        for (std::string line; std::getline(in, line);) {
            const auto event = nlohmann::json::parse(line, nullptr, false);
            if (!event.is_object() || !event.contains("name") || !event["name"].is_string()) continue;
            std::string name = event["name"];
            const auto& prefix = Config::EnvironmentPrefix();
            if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
            names.insert(name);
        }
        return names;
    }
    // Waits until the in-app browser shows an outside page at rest, and answers where its top is.
    int waitForBrowserPage(const std::string& shot) {
        int row = -1;
        const bool shown = session.waitUntilSettled(shot, [&](const Screenshot& screen) {
            row = screen.firstRowOf(0xcc, 0x66, 0x00);
            return row >= 0;
        });
        return shown ? row : -1;
    }

    LocalServers servers{"none"};
    testsupport::TestHttpServer outside;  // another origin: the same host on a port of its own
    WindowSession session;
    int pageTop = -1;
};

TEST_F(FramesWindowTest, FramesLoadInPlaceAndCannotDriveTheAppWhileThePageItselfStillCan) {
    reachHome("frames");
    if (HasFatalFailure()) return;
    // Each frame records once it has run: the two hostile ones after all their posts.
    for (const char* frame : {"cross-frame-", "sandboxed-frame-", "srcdoc-frame", "data-frame"})
        ASSERT_TRUE(WindowSession::waitUntil([&] { return !records(frame).empty(); }, 120))
            << frame << " did not load in place\n"
            << session.output();
    EXPECT_TRUE(records("cross-top").empty() && records("sandboxed-top").empty() && records("srcdoc-top").empty() &&
                records("data-top").empty());
    EXPECT_EQ(outsideRequests("/frame"), 1u) << "the cross-origin frame loads once, in its place";
    // Neither window.webkit in a frame nor the top's (out of a frame's reach) takes a message.
    for (const char* frame : {"cross-frame-", "sandboxed-frame-"})
        EXPECT_EQ(records(frame).front().find("posted"), std::string::npos) << records(frame).front();

    // The page's own button: its message opens the in-app browser. It reaches the app after any
    // message of the frames, which posted before they recorded.
    clickRow(0);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return outsideRequests("/own") == 1; }, 120)) << session.output();
    EXPECT_GE(waitForBrowserPage("frames-5-own"), 0);
    // The log is written behind the program's main loop, in the order the events came: once the
    // browser's own event is there, every event before it is too.
    EXPECT_TRUE(WindowSession::waitUntil([&] { return analytics().count("external_link_loaded") >= 1; }, 120));
    const auto logged = analytics();
    for (const auto& event : kBridgeEvents)
        EXPECT_EQ(logged.count(event), event == "external_link_click" ? 1u : 0u) << event;
    EXPECT_EQ(logged.count("external_link_loaded"), 1u) << "the browser opened for the page's own link only";
    EXPECT_TRUE(servers.backendRequests("/mobile/from-frame").empty());
    EXPECT_EQ(servers.backendRequests("/mobile/feed").size(), 1u) << "no AUTH asked for the page again";
}

TEST_F(FramesWindowTest, NewWindowsOpenInTheInAppBrowserAndInItStayThere) {
    // Transitions ten times slower: the home screen's fade then lasts long enough for the first
    // pictures of the page to be taken during it, which no position may be read from, however fast
    // the machine.
    session.addEnvironment("GTK_SLOWDOWN=10");
    reachHome("windows");
    if (HasFatalFailure()) return;

    // A target=_blank link on the home page: the in-app browser opens with its address.
    clickRow(1);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return outsideRequests("/seen", "blank-top") == 1; }, 120))
        << session.output();
    const int browserTop = waitForBrowserPage("windows-5-blank");
    ASSERT_GE(browserTop, 0) << session.output();
    EXPECT_TRUE(WindowSession::waitUntil([&] { return analytics().count("external_link_loaded") == 1; }, 120));

    // A new window asked for inside the browser opens in that same browser.
    session.click(187, browserTop + kRowHeight / 2);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return outsideRequests("/seen", "second-top") == 1; }, 120))
        << session.output();
    EXPECT_EQ(analytics().count("external_link_loaded"), 1u) << "not presented again";

    // Closed, the home page shows again; window.open there opens the browser once more.
    session.click(kCloseX, kCloseY);
    ASSERT_TRUE(LocalServers::waitForHomePageAt(session, "windows-6-closed", pageTop)) << session.output();
    clickRow(2);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return outsideRequests("/seen", "opened-top") == 1; }, 120))
        << session.output();
    EXPECT_TRUE(WindowSession::waitUntil([&] { return analytics().count("external_link_loaded") == 2; }, 120));
    // Nothing of this went through the bridge.
    EXPECT_EQ(analytics().count("external_link_click"), 0u);
}

TEST(SandboxWindowTest, ASandboxTurnedOffByTheEnvironmentIsSaidOnTheConsole) {
    // The program inherits this process's environment; the setting goes again with the test.
    struct Setting {
        Setting() { ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1); }
        ~Setting() { ::unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"); }
    } setting;
    WindowSession session;
    session.launch();
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            return session.output().find("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set; web pages run without") !=
                   std::string::npos;
        },
        120))
        << session.output();
}

}  // namespace
