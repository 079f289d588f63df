#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "home/HomeFixture.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UserInput.h"
#include "snapshot/BudgetCheckupViewController.h"
#include "snapshot/BudgetIntroViewController.h"
#include "snapshot/SnapshotStoryboard.h"

namespace snapshottest {

inline constexpr const char* kBudgetRoadPath = "/v1/client/budget";

// The Financial Snapshot reached as the person reaches it: the signed-in app on its home screen
// (hometest::HomeTest), the budget tab, the intro, the editor page by page, the submission, and
// back home.
class BudgetAppTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        SnapshotStoryboard::registerScenes();
    }

    template <class T>
    std::shared_ptr<T> top() const {
        auto current = stack();
        return current ? std::dynamic_pointer_cast<T>(current->topViewController()) : nullptr;
    }
    static bool resting(const std::shared_ptr<uikit::UIViewController>& screen) {
        return screen && screen->appearanceState() == uikit::UIViewController::AppearanceState::appeared &&
               !screen->presentedViewController();
    }
    // The text of the toast over `screen`'s view, "" when none is up.
    static std::string toastText(const std::shared_ptr<uikit::UIViewController>& screen) {
        if (!screen) return "";
        for (const auto& view : screen->view()->subviews()) {
            if (auto toast = std::dynamic_pointer_cast<uikit::Toast>(view)) return toast->text().value_or("");
        }
        return "";
    }

    // Home's budget tab (tab 3), as the "budget" link word opens it, then the intro screen with its
    // texts.
    std::shared_ptr<BudgetIntroViewController> budgetTab() {
        auto link = foundation::URL::parse("goquillmoret://budget");
        EXPECT_TRUE(link && uikit::UIApplication::shared()->receiveURL(*link));
        std::shared_ptr<BudgetIntroViewController> intro;
        EXPECT_TRUE(settle([&] {
            intro = top<BudgetIntroViewController>();
            return resting(intro) && !intro->startButton()->isHidden();
        }));
        return intro;
    }

    // Start, then every page: clear what it shows, type `amounts[i]`, Next (Submit on the last).
    // `beforeSubmit` runs just before the last press.
    void answerEveryPage(const std::shared_ptr<BudgetIntroViewController>& intro,
                         const std::vector<std::string>& amounts, const std::function<void()>& beforeSubmit = {}) {
        uikit::UserInput::tap(intro->startButton());
        std::shared_ptr<BudgetCheckupViewController> editor;
        ASSERT_TRUE(settle([&] {
            editor = top<BudgetCheckupViewController>();
            return resting(editor);
        }));
        for (std::size_t page = 0; page < amounts.size(); ++page) {
            auto field = editor->valueField();
            uikit::UserInput::select(field, {0, field->attributedText().length()});
            uikit::UserInput::backspace(field);  // back to "$0"
            uikit::UserInput::type(field, amounts[page]);
            EXPECT_EQ(editor->pageLabel()->text(),
                      std::to_string(page + 1) + " of " + std::to_string(amounts.size()));
            if (page + 1 == amounts.size() && beforeSubmit) beforeSubmit();
            uikit::UserInput::tap(editor->nextButton());
        }
    }

    // The toast has come and gone, and the stack is back at its root, the home screen.
    bool backHome() {
        return settle([&] {
            auto current = stack();
            return current && current->viewControllers().size() == 1 && homeShown();
        });
    }

    std::vector<nlohmann::json> submissions() const {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : backendRequests("POST", kBudgetRoadPath))
            bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
};

}  // namespace snapshottest
