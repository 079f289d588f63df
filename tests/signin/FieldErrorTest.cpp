/*
 * Runs show and hide sequences against a field's caption and error label, then puts a progress
 * alert up over a screen and takes it down. The label checks are a table: a row lists the calls,
 * and the end state of both labels is compared. The alert checks share a window, its root screen
 * and a main queue that the tests advance by hand, so they can look at the state between a call
 * and the work it leaves queued.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "signin/FieldError.h"
#include "signin/ProgressAlert.h"
#include "support/TestEnvironment.h"

namespace {

using uikit::UIColor;
using uikit::UILabel;

// A hide that wrongly recoloured the caption would go unnoticed if the caption began in the normal
// colour, so the start must differ from both.
constexpr UIColor kStartColour{0.1, 0.5, 0.1, 1.0};  // neither of the two caption colours

TEST(FieldErrorTest, ShowAndHideMoveCaptionAndLabelTogether) {
    struct Step {
        std::optional<std::string> show;  // nothing: hide
        // Picks the caption's colour when an error is shown: the error colour for input, the
        // normal one for outage. A hide step ignores it.
        FieldError::Cause cause = FieldError::Cause::input;
    };
    struct Case {
        const char* name;
        // Null and empty are separate starts, because a hide with nothing to clear must leave
        // either as it is: writing an empty text would fail the null row.
        std::optional<std::string> startText;  // the error label's text before the steps
        std::vector<Step> steps;
        UIColor caption;
        std::optional<std::string> text;
        bool hidden;
    };
    // Only the state after the last step is compared. In the outage after an input error, "Bad
    // number" sets the error colour, then "No answer" replaces the text and leaves the caption in
    // the normal colour, not in kStartColour, with the label still visible.
    const std::vector<Case> cases = {
        {"hide with no text changes nothing",
         std::nullopt,
         {{std::nullopt}},
         kStartColour,
         std::nullopt,
         true},
        {"hide with an empty text changes nothing", "", {{std::nullopt}}, kStartColour, "", true},
        {"show", std::nullopt, {{"Bad number"}}, FieldError::kErrorCaptionColor, "Bad number", false},
        {"show then hide",
         std::nullopt,
         {{"Bad number"}, {std::nullopt}},
         FieldError::kNormalCaptionColor,
         "",
         true},
        {"second show replaces the first",
         std::nullopt,
         {{"First"}, {"Second"}},
         FieldError::kErrorCaptionColor,
         "Second",
         false},
        {"an outage is said without the caption's red",
         std::nullopt,
         {{"No answer", FieldError::Cause::outage}},
         FieldError::kNormalCaptionColor,
         "No answer",
         false},
        {"an outage after an input error takes the red back",
         std::nullopt,
         {{"Bad number"}, {"No answer", FieldError::Cause::outage}},
         FieldError::kNormalCaptionColor,
         "No answer",
         false},
        {"hide twice",
         std::nullopt,
         {{"First"}, {std::nullopt}, {std::nullopt}},
         FieldError::kNormalCaptionColor,
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both labels are made anew for each row, so no colour or text carries over from the row
        // before.
        auto caption = UILabel::make();
        caption->setTextColor(kStartColour);
        auto error = UILabel::make();
        error->setText(c.startText);
        // Starting hidden means that a row expecting a visible label proves show uncovered it.
        error->setHidden(true);
        for (const auto& step : c.steps) {
            if (step.show) {
                FieldError::show(caption, error, *step.show, step.cause);
            } else {
                FieldError::hide(caption, error);
            }
        }
        EXPECT_EQ(caption->textColor(), c.caption);
        EXPECT_EQ(error->text(), c.text);
        EXPECT_EQ(error->isHidden(), c.hidden);
    }
}

class ProgressAlertTest : public testsupport::MainQueueTest {
  protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        window = uikit::UIWindow::make();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Work queued by bringing the window up runs here, before a test presents anything on the
        // screen.
        queue().runUntilIdle();
    }

    std::shared_ptr<uikit::UIViewController> screen = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<uikit::UIWindow> window;
};

TEST_F(ProgressAlertTest, IsAnUntitledAlertWithASpinnerAlreadyTurning) {
    // The queue is not advanced in this test, so the checks see the alert as present returns it,
    // including a spinner that must already be turning.
    auto alert = ProgressAlert::present(*screen, "Signing In...");
    EXPECT_EQ(screen->presentedViewController(), alert);
    EXPECT_FALSE(alert->title().has_value());
    EXPECT_EQ(alert->message(), "Signing In...");
    EXPECT_EQ(alert->preferredStyle(), uikit::UIAlertController::Style::alert);
    EXPECT_TRUE(alert->actions().empty());

    std::shared_ptr<uikit::UIActivityIndicatorView> spinner;
    for (const auto& view : alert->view()->subviews()) {
        // The cast gives null for other kinds of subview; the assertion after the loop stops the
        // test before a missing spinner is dereferenced.
        if (auto s = std::dynamic_pointer_cast<uikit::UIActivityIndicatorView>(view)) spinner = s;
    }
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating()) << "turning before the alert comes on screen";
    EXPECT_EQ(spinner->frame(), (uikit::CGRect{10, 5, 50, 50}));
    EXPECT_EQ(spinner->style(), uikit::UIActivityIndicatorView::Style::gray);
    EXPECT_TRUE(spinner->hidesWhenStopped());
}

TEST_F(ProgressAlertTest, DismissTakesTheAlertDownAndNeverTheScreenItself) {
    // A screen presented over another: dismissing "what it presents" when it presents nothing
    // would take the screen itself away.
    auto presented = std::make_shared<uikit::UIViewController>();
    screen->present(presented, false);
    queue().advance(1.0);
    ASSERT_EQ(screen->presentedViewController(), presented);

    int completions = 0;
    // With no alert up, the completion must still run, or a caller waiting for it would never go
    // on.
    ProgressAlert::dismiss(*presented, [&] { ++completions; });
    queue().advance(1.0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(screen->presentedViewController(), presented) << "no alert up: the screen stays";

    ProgressAlert::present(*presented, "Registering...");
    // The alert gets time to finish coming up, so the dismissal that follows meets a settled
    // presentation.
    queue().advance(1.0);
    ProgressAlert::dismiss(*presented, [&] { ++completions; });
    EXPECT_EQ(completions, 1) << "the completion waits for the alert to go";
    queue().advance(1.0);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(presented->presentedViewController(), nullptr);
    EXPECT_EQ(screen->presentedViewController(), presented);
}

}  // namespace
