// What a page can do to the machine in the real web engine. No page downloads a file, by any road
// (a frame of another origin or of the page's own answering with an attachment, a link with a
// download attribute to a blob, the page itself going to an attachment, a page in the in-app
// browser): nothing is written under the person's home or data folders, and the in-app browser says
// that the file was not downloaded. A bridge message past the model's bound never leaves the page,
// and a flood of messages is held to the bridge's budget in the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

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
// What every would-be download holds, and the start of every name it asks for.
constexpr const char* kMarker = "qm-download-marker";

// An answer that asks to be saved as a file, under a name that climbs out of any folder.
ScriptedResponse attachment(const std::string& name) {
    return ScriptedResponse(200,
                            {{"Content-Type", "text/plain"},
                             {"Cache-Control", "no-store"},
                             {"Content-Disposition", "attachment; filename=\"../../." + std::string(kMarker) + "-" + name + "\""}},
                            std::string(kMarker) + " " + name + "\n");
}

// The home page: rows that start a blob download (green), take the page to an attachment (blue),
// open the in-app browser (purple), post bridge messages about the bound (grey) and post a flood of
// them (brown); below them a frame of another origin and one of the page's own, each answered with
// an attachment, and one answered with a type the engine cannot show.
constexpr const char* kHomePage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 20px sans-serif; }
  .row { display: block; box-sizing: border-box; width: 100%; height: 80px; margin: 0; border: 0; padding: 0;
         font: 20px sans-serif; color: #fff; text-align: center; }
  #blob { background: #2a7; } #top { background: #27a; } #browse { background: #a27; } #sized { background: #777; }
  #flood { background: #742; }
  iframe { display: block; width: 100%; height: 40px; border: 0; }
</style></head><body>
<button class="row" id="blob" onclick="blobDownload()">Blob</button>
<button class="row" id="top" onclick="location.href = '/mobile/attachment-top'">Top</button>
<button class="row" id="browse" onclick="send('EXTERNAL_LINK', {url: '@OUT@/browse'})">Browse</button>
<button class="row" id="sized" onclick="sized()">Sized</button>
<button class="row" id="flood" onclick="flood()">Flood</button>
<iframe src="@OUT@/attachment-cross"></iframe>
<iframe src="/mobile/attachment-same"></iframe>
<iframe src="/mobile/binary-same"></iframe>
<script>
  function send(event, data) { window.webkit.messageHandlers.buttonClicked.postMessage({event: event, data: data}); }
  // The marker, made as the page runs: the page's own text (which the engine may cache) holds none.
  const marker = ['qm', 'download', 'marker'].join('-');
  function blobDownload() {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([marker + ' blob\n'], {type: 'application/octet-stream'}));
    link.download = '../../.' + marker + '-blob';
    document.body.appendChild(link);
    link.click();
  }
  // Messages whose JSON text takes exactly `bytes` of UTF-8, mostly two-byte letters.
  function ofBytes(bytes) {
    const room = bytes - JSON.stringify({event: 'SIZED', data: ''}).length;
    return '\u00e9'.repeat(Math.floor(room / 2)) + 'a'.repeat(room % 2);
  }
  function sized() {
    send('SIZED', ofBytes(65536));
    send('SIZED', ofBytes(65537));
    send('SIZED', 'x'.repeat(16 * 1024 * 1024));
  }
  // As fast as the page can: large messages and small ones, each an event the app does not know.
  function flood() {
    const large = ofBytes(60000);
    for (let i = 0; i < 5000; ++i) send('FLOOD', i % 2 ? large : i);
  }
</script></body></html>)page";

// A page in the in-app browser (orange) that goes on asking for an attachment, as long as it shows.
constexpr const char* kBrowserPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { margin: 0; } div { height: 80px; background: #c60; }
</style></head><body><div></div>
<script>setInterval(() => { location.href = '/attachment-browser'; }, 500);</script></body></html>)page";

// The test's own home folder, with the desktop's folders (downloads among them) inside it, for the
// program and everything it starts. Set before the session starts anything.
struct HomeFolders {
    HomeFolders() {
        const auto home = root.path();
        std::filesystem::create_directories(home / "Downloads");
        std::filesystem::create_directories(home / ".config");
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        for (const auto& [name, path] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", home / ".config"},
                                         std::pair{"XDG_CACHE_HOME", home / ".cache"},
                                         std::pair{"XDG_STATE_HOME", home / ".local" / "state"}})
            ::setenv(name, path.c_str(), 1);
    }
    testsupport::TempDir root;
};

// Every file under `folder`, by path.
std::set<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.insert(it->path());
    }
    return files;
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool holdsMarker(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(kMarker) != std::string::npos;
}

class PageLimitsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string out = outside.baseURL();
        const std::string page = replaced(kHomePage, "@OUT@", out);
        servers.backend.handle("GET", "/mobile/feed", [page = html(page)](const RecordedRequest&) { return page; });
        servers.backend.respond("GET", "/mobile/attachment-same", attachment("same"));
        servers.backend.respond("GET", "/mobile/attachment-top", attachment("top"));
        // No Content-Disposition: only its type makes it a file to save.
        servers.backend.respond(
            "GET", "/mobile/binary-same",
            ScriptedResponse(200,
                             {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
                             std::string(kMarker) + " binary\n"));
        outside.respond("GET", "/attachment-cross", attachment("cross"));
        outside.respond("GET", "/attachment-browser", attachment("browser"));
        outside.respond("GET", "/browse", html(kBrowserPage));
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
    std::size_t said(const std::string& text) const {
        const auto output = session.output();
        std::size_t count = 0;
        for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
        return count;
    }
    bool waitForLine(const std::string& text) {
        return WindowSession::waitUntil([&] { return said(text) > 0; }, 120);
    }

    HomeFolders home;
    LocalServers servers{"none"};
    testsupport::TestHttpServer outside;  // another origin: the same host on a port of its own
    WindowSession session;
    int pageTop = -1;
};

TEST_F(PageLimitsWindowTest, NoPageDownloadsAFileByAnyRoad) {
    const auto before = filesUnder(home.root.path());
    reachHome("downloads");
    if (HasFatalFailure()) return;
    const std::string refused = "Web view: refused a download of ";
    const std::string backend = "http://127.0.0.1:" + std::to_string(LocalServers::kBackendPort);

    // The frames answer as the page loads.
    for (const auto& address : {outside.baseURL() + "/attachment-cross", backend + "/mobile/attachment-same",
                                backend + "/mobile/binary-same"})
        EXPECT_TRUE(waitForLine(refused + address)) << address << "\n" << session.output();
    clickRow(0);
    EXPECT_TRUE(waitForLine(refused + "blob:")) << session.output();
    clickRow(1);
    EXPECT_TRUE(waitForLine(refused + backend + "/mobile/attachment-top")) << session.output();
    // The home page stays.
    EXPECT_TRUE(LocalServers::waitForHomePageAt(session, "downloads-5-stays", pageTop));

    // In the in-app browser the person is told.
    clickRow(2);
    EXPECT_TRUE(waitForLine(refused + outside.baseURL() + "/attachment-browser")) << session.output();
    const nlohmann::json told = {{{"role", "label"}, {"name", "This file was not downloaded: the app keeps no files."}}};
    EXPECT_EQ(session.waitForAccessible(told.dump()), "");
    session.screenshot("downloads-6-browser");

    // Nothing was written: no file under the home or data folders is named as the answers asked or
    // holds what they carried, and no new file came into the home folder outside the caches.
    std::vector<std::string> written;
    for (const auto& folder : {home.root.path(), session.dataHome()}) {
        for (const auto& file : filesUnder(folder)) {
            if (file.filename().string().find(kMarker) != std::string::npos || holdsMarker(file))
                written.push_back(file.string());
        }
    }
    for (const auto& file : filesUnder(home.root.path())) {
        if (!before.count(file) && !inside(file, home.root.path() / ".cache")) written.push_back(file.string());
    }
    EXPECT_TRUE(written.empty()) << testing::PrintToString(written);
}

// A message past the bridge's bound is refused in the page's own process: the program hears only
// that it was, never the message; one exactly at the bound arrives.
TEST_F(PageLimitsWindowTest, ABridgeMessagePastTheBoundNeverLeavesThePage) {
    reachHome("bound");
    if (HasFatalFailure()) return;
    const std::string keptBack = "a page message to \"buttonClicked\" of more than 65536 bytes was refused in the page";
    const auto caughtBefore = said("Catch All");
    clickRow(3);
    ASSERT_TRUE(WindowSession::waitUntil([&] { return said(keptBack) == 2 && said("Catch All") > caughtBefore; }, 120))
        << session.output();
    EXPECT_EQ(said("dropped a page message"), 0u) << "no message past the bound reached the program";
}

// A page that posts messages as fast as it can: past the second's budget they are dropped in the
// page, which says so; the program hears a bounded number of them, says its repeated line a limited
// number of times, and goes on answering the person at once.
TEST_F(PageLimitsWindowTest, AFloodOfBridgeMessagesIsHeldToTheBudgetInThePage) {
    reachHome("flood");
    if (HasFatalFailure()) return;
    const auto caughtBefore = said("Catch All\n");
    clickRow(4);
    ASSERT_TRUE(waitForLine("were dropped in the page")) << session.output();
    ASSERT_TRUE(waitForLine("further unknown events")) << session.output();
    // The window answers: the next row's download is refused as soon as it is asked for.
    clickRow(0);
    EXPECT_TRUE(waitForLine("Web view: refused a download of blob:")) << session.output();
    EXPECT_EQ(said("Catch All\n") - caughtBefore, 10u) << session.output();
    EXPECT_EQ(said("further unknown events"), 1u);
}

}  // namespace
