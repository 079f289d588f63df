/*
 * Checks a two-state check box and a helper that ends text editing when the screen is tapped. The
 * box tests build a button in one of two ways, change it, and read the result through isChecked,
 * genericTag and the normal-state image, which have to agree. The dismissal tests share a fixture
 * that shows a form with a field, a button and a label; each test installs the helper first and
 * then sends taps or swaps the screen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextFieldDelegate.h"
#include "platform/uikit/UserInput.h"
#include "shell/CheckboxButton.h"
#include "shell/KeyboardDismissal.h"

namespace {

using namespace uikit;

TEST(CheckboxButtonTest, StateAndImageFollowEachChange) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<CheckboxButton>()> make;
        std::function<void(CheckboxButton&)> change;
        bool checkedBefore;
        bool checkedAfter;
    };
    auto fromStoryboard = [] { return CheckboxButton::makeFromStoryboard(); };
    auto byCode = [] { return CheckboxButton::make(); };
    auto checkedBox = [] {
        auto box = CheckboxButton::make();
        box->setChecked(true);
        return box;
    };
    auto toggle = [](CheckboxButton& box) { box.toggle(); };
    auto check = [](bool value) { return [value](CheckboxButton& box) { box.setChecked(value); }; };
    const Case cases[] = {
        {"an untouched storyboard box toggles to checked", fromStoryboard, toggle, false, true},
        {"a box made by code toggles to checked", byCode, toggle, false, true},
        {"a checked box toggles to unchecked", checkedBox, toggle, true, false},
        {"an untouched storyboard box set unchecked", fromStoryboard, check(false), false, false},
        {"a checked box set checked again", checkedBox, check(true), true, true},
        {"a box made by code set checked", byCode, check(true), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto box = c.make();
        EXPECT_EQ(box->isChecked(), c.checkedBefore);
        c.change(*box);
        EXPECT_EQ(box->isChecked(), c.checkedAfter);
        // The tag is an optional, and an empty optional is unequal to false. For the storyboard
        // box set to unchecked, isChecked reads false before and after, so this line and the image
        // are what prove the call gave it a state.
        EXPECT_EQ(box->genericTag(), c.checkedAfter);
        EXPECT_EQ(box->image(UIControl::normal), c.checkedAfter ? "filledcheckbox" : "emptycheckbox");
    }
}

TEST(CheckboxButtonTest, OnlyTheNormalStateImageChangesAndNothingBeforeAState) {
    auto box = CheckboxButton::makeFromStoryboard();
    EXPECT_EQ(box->genericTag(), std::nullopt);
    box->setImage("storyboard-art", UIControl::normal);
    box->setImage("selected-art", UIControl::selected);
    box->setImage();
    EXPECT_EQ(box->image(UIControl::normal), "storyboard-art")
        << "no state yet: the storyboard's image stays";

    // The first toggle goes from no state to checked, the second back to unchecked, hence the
    // empty box below.
    box->toggle();
    box->toggle();
    EXPECT_EQ(box->image(UIControl::normal), "emptycheckbox");
    EXPECT_EQ(box->image(UIControl::selected), "selected-art");
    EXPECT_EQ(CheckboxButton::make()->image(UIControl::normal), std::nullopt) << "made by code: no image yet";
}

// A field whose delegate refuses to end editing, as a screen validating its input might.
class Stubborn : public UITextFieldDelegate {
  public:
    bool textFieldShouldEndEditing(UITextField&) override { return false; }
};

class KeyboardDismissalTest : public uikittest::UIKitTest {
  protected:
    // The frames start at y 100, 200 and 300 and are 40 high, so a tap inside one control cannot
    // land on another.
    void SetUp() override {
        UIKitTest::SetUp();
        screen = probe("Form");
        show(screen);
        field = UITextField::make({20, 100, 300, 40});
        field->setDelegate(stubborn);
        button = UIButton::make();
        button->setFrame({20, 200, 300, 40});
        button->addAction([this](UIControl&) { ++presses; }, UIControl::touchUpInside);
        label = UILabel::make({20, 300, 300, 40});
        screen->view()->addSubview(field);
        screen->view()->addSubview(button);
        screen->view()->addSubview(label);
    }

    std::shared_ptr<uikittest::Probe> screen;
    std::shared_ptr<Stubborn> stubborn = std::make_shared<Stubborn>();
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> label;
    int presses = 0;
};

// The field's delegate answers false when asked to end editing, so focus goes only if the helper
// forces it.
TEST_F(KeyboardDismissalTest, ATapAroundEndsEvenARefusedEdit) {
    hideKeyboardWhenTappedAround(*screen);
    hideKeyboardWhenTappedAround(*screen);
    ASSERT_EQ(screen->view()->gestureRecognizers().size(), 2u) << "each call adds one";
    EXPECT_FALSE(screen->view()->gestureRecognizers().front()->cancelsTouchesInView());

    // One tap lands on a subview and one on the screen's own view. The cast gives both list
    // elements the same pointer type, without which the list's type could not be deduced.
    for (const auto& tapped : {std::static_pointer_cast<UIView>(label), screen->view()}) {
        ASSERT_TRUE(UserInput::tap(field));
        ASSERT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(UserInput::tap(tapped));
        EXPECT_FALSE(field->isFirstResponder());
    }
    EXPECT_TRUE(UserInput::tap(screen->view())) << "with nothing being edited a tap changes nothing";
}

// Relies on cancelsTouchesInView being false: the recogniser sees the tap, yet the button still
// gets its touch.
TEST_F(KeyboardDismissalTest, ATapOnAButtonStillPressesIt) {
    hideKeyboardWhenTappedAround(*screen);
    ASSERT_TRUE(UserInput::tap(field));
    EXPECT_TRUE(UserInput::tap(button));
    EXPECT_EQ(presses, 1);
}

// The local view outlives the controller and carries the recogniser, so a strong reference to the
// screen in the recogniser's action would keep weakScreen from expiring.
TEST_F(KeyboardDismissalTest, TheRecogniserDoesNotKeepTheScreenAlive) {
    std::weak_ptr<UIViewController> weakScreen = screen;
    auto view = screen->view();
    hideKeyboardWhenTappedAround(*screen);
    window->setRootViewController(probe("Other"));
    queue().runUntilIdle();
    screen.reset();
    EXPECT_TRUE(weakScreen.expired());
}

}  // namespace
