// The program started over a data folder whose own files are damaged: entries of the wrong kind
// stand where its files and folders belong. It must neither stop nor hang, set each one aside, and
// show its first screen as after a first launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/WindowSession.h"
#include "support/DamagedEntry.h"

namespace {

namespace fs = std::filesystem;
using e2e::Screenshot;
using e2e::WindowSession;
using testsupport::Damage;

TEST(DamagedDataWindow, TheFirstScreenShowsWithEveryDamagedEntrySetAside) {
    WindowSession session;
    testsupport::TempDir elsewhere;
    const auto outside = elsewhere.path() / "other.log";
    const auto folder = session.dataFolder();
    fs::create_directories(folder);
    // Each file the program reads on its way to the first screen, damaged in another way.
    const struct {
        fs::path at;
        Damage damage;
    } damaged[] = {
        {folder / "defaults.cbor", Damage::linkToDevZero},
        {folder / "userpool-sessions.json", Damage::folder},
        {folder / "notifications" / "authorization.json", Damage::fifo},
    };
    for (const auto& d : damaged) testsupport::putDamage(d.at, d.damage, 0, outside, "outside\n");
    // The analytics log linked to a file elsewhere, which must never receive a line.
    testsupport::putDamage(folder / "analytics.jsonl", Damage::linkOutOfFolder, 0, outside, "outside\n");
    // A plain file where the web pages' data folder belongs.
    const auto webData = folder / "webdata";
    std::ofstream(webData) << "not a folder";

    session.launch();
    // The welcome screen: dark text on a light screen in the carousel's band.
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot shot(session.screenshot("damaged-data-welcome"));
            const int dark = shot.darkPixels(0, 110, 375, 100);
            return dark > 300 && dark < 375 * 100 / 3 && shot.colourCount() > 20;
        },
        120))
        << session.output();
    // A second invocation reaches the running program, which goes on.
    EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"refresh-cards"})"}), 0) << session.invocationOutput();
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return session.output().find("userInfo: refresh-cards") != std::string::npos; }, 120))
        << session.output();

    std::vector<fs::path> setAside{webData};
    for (const auto& d : damaged) setAside.push_back(d.at);
    for (const auto& at : setAside) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(WindowSession::waitUntil([&] { return testsupport::setAsideCopies(at).size() == 1; }, 120))
            << session.output();
        EXPECT_NE(session.output().find(at.string() + " "), std::string::npos) << "said on the console";
    }
    EXPECT_EQ(testsupport::fileText(outside), "outside\n") << "nothing written through the link";
    session.quit();
}

}  // namespace
