// The window used with the keyboard alone, as a person who cannot use a pointer uses it: a person
// from the local stack's roster registers and answers the onboarding survey with Tab, Shift+Tab,
// Space, Return and the arrows only (no click anywhere), and the focus ring shows where the keys
// will act.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/LocalServers.h"
#include "e2e/LocalStack.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::LocalServers;
using e2e::LocalStack;
using e2e::Screenshot;
using e2e::WindowSession;
using nlohmann::json;

constexpr const char* kPhone = "5550100001";
// The ring's dark line (#003A8C).
constexpr int kRing[] = {0x00, 0x3A, 0x8C};
// A form's field rows (left and right border of the 335-point fields).
constexpr int kFieldLeft = 21, kFieldRight = 353;

class KeyboardWindowTest : public ::testing::Test {
  protected:
    Screenshot shot(const std::string& name) { return Screenshot(session.screenshot(name)); }

    // Pixels of the ring's colour in a band of the window.
    int ringIn(const std::string& name, int x, int y, int width, int height) {
        return shot(name).pixelsNear(kRing[0], kRing[1], kRing[2], x, y, width, height, 16);
    }
    // Waits until the ring shows in the band; keeps a copy of the picture for people to look at.
    bool waitForRing(const std::string& name, int x, int y, int width, int height, bool keep = false) {
        const bool shown = WindowSession::waitUntil([&] { return ringIn(name, x, y, width, height) > 40; }, 120);
        if (keep) {
            const char* notes = std::getenv("QUILLMORET_FOCUS_SHOTS");
            if (notes) {
                std::filesystem::create_directories(notes);
                std::filesystem::copy_file(session.screenshot(name), std::filesystem::path(notes) / (name + ".png"),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        return shown;
    }

    // How many form fields the screen shows (each field's two borders fold into one).
    int fieldCount(const Screenshot& screen) {
        const auto lines = screen.linesAcross(kFieldLeft, kFieldRight);
        int count = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size() && lines[i + 1] - lines[i] <= 45) continue;
            ++count;
        }
        return count;
    }
    bool waitForForm(const std::string& name, int count) {
        return WindowSession::waitUntil([&] { return fieldCount(shot(name)) == count; }, 120);
    }
    // Waits until the window changed from `before` and then holds still.
    bool waitForChange(const Screenshot& before, const std::string& name) {
        if (!WindowSession::waitUntil([&] { return !shot(name).sameAs(before, 0, 60, 375, 560); }, 120)) return false;
        auto last = std::make_unique<Screenshot>(session.screenshot(name));
        return WindowSession::waitUntil(
            [&] {
                auto next = std::make_unique<Screenshot>(session.screenshot(name));
                const bool still = next->sameAs(*last, 0, 0, 375, 667);
                last = std::move(next);
                return still;
            },
            120);
    }
    void keys(const std::vector<std::string>& sequence) {
        for (const auto& k : sequence) session.key(k);
    }
    json person() const {
        const auto state = stack.state();
        const auto users = state.is_object() ? state.value("users", json::object()) : json::object();
        return users.contains(kPhone) ? users[kPhone] : json::object();
    }

    LocalStack stack;
    WindowSession session;
};

TEST_F(KeyboardWindowTest, ANewPersonRegistersAndAnswersTheSurveyWithTheKeyboardAlone) {
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "keys-0-welcome")) << session.output();

    // The welcome screen: the carousel, Sign In, Register.
    keys({"Tab", "Tab", "Tab"});
    ASSERT_TRUE(waitForRing("focus-welcome", 14, 586, 347, 64, true)) << "the ring around Register";
    EXPECT_LT(ringIn("focus-welcome", 14, 530, 347, 50), 10) << "and nowhere else";
    session.key("Return");

    // The personal details: Back, then the four fields in reading order; Tab moves from one to the
    // next (no "JohnSmith" in the first).
    ASSERT_TRUE(waitForForm("keys-1-details", 4)) << session.output();
    keys({"Tab", "Tab"});
    session.type("Alice");
    session.key("Tab");
    session.type("Nguyen");
    session.key("Tab");
    session.type("1234");
    session.key("Tab");
    session.type("alice.nguyen@example.com");
    ASSERT_TRUE(waitForRing("focus-form", 10, 60, 355, 400, true)) << "the ring around the e-mail field";
    session.key("Tab");
    session.key("Return");  // Next

    // The phone number, then Register.
    ASSERT_TRUE(waitForForm("keys-2-phone", 1)) << session.output();
    const auto beforeSignUp = stack.output().size();
    keys({"Tab", "Tab"});
    session.type(kPhone);
    keys({"Tab", "Return"});
    ASSERT_TRUE(LocalServers::waitForCodeScreen(session, "keys-3-code")) << session.output() << stack.output();
    std::optional<std::string> code;
    ASSERT_TRUE(WindowSession::waitUntil([&] { return (code = stack.codeAfter(beforeSignUp)).has_value(); }, 120))
        << stack.output();
    session.type(*code);  // the first box is edited when the screen comes

    // The survey: on each screen the last stop is the confirming button (Shift+Tab from nowhere);
    // a loans question gets its first box ticked with Space, the slider moved with the arrows.
    auto surveyed = [&] { return person().value("surveyAnswers", json::array()).size() > 0; };
    ASSERT_TRUE(WindowSession::waitUntil([&] { return shot("keys-4-survey").pixelsNear(0, 102, 204, 100, 592, 175, 24) > 20; }, 120))
        << "the survey's first screen did not show\n" << session.output();
    for (int screen = 0; screen < 12 && !surveyed(); ++screen) {
        const auto name = "keys-4-survey-" + std::to_string(screen);
        Screenshot before(session.screenshot(name));
        bool boxes = false;
        for (int row : before.linesAcross(31, 49)) boxes = boxes || (row > 205 && row < 240);
        if (boxes) {
            keys({"Tab", "space"});
        } else {
            // The first stop; on the amount question the slider, which the arrows move (a
            // hundredth of its range a step, a tenth a page).
            keys({"Tab", "Right", "Right", "Page_Up"});
            if (screen == 1) {
                EXPECT_TRUE(waitForRing("focus-slider", 10, 250, 355, 50, true)) << "the ring around the slider";
                EXPECT_TRUE(WindowSession::waitUntil(
                    [&] { return !shot(name + "-moved").sameAs(before, 20, 200, 335, 48); }, 120))
                    << "the amount follows the slider";
            }
        }
        keys({"shift+Tab", "Return"});
        if (!waitForChange(before, name + "-after")) break;
    }
    ASSERT_TRUE(WindowSession::waitUntil(surveyed, 120)) << session.output();
    EXPECT_FALSE(person()["surveyAnswers"][0]["answers"].empty());
}

}  // namespace
