#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"

namespace uikit {

class UIActivityViewController;
class UIAlertController;
class UINavigationBar;
class UISlider;
class UITabBar;
class UITabBarItem;
class UITextField;
class UIView;

// The one way a person acts on the model: the presenter turns real input into these calls, and
// tests call them to act as a user would. Each answers whether the input was taken.
//
// A view takes no touch when it or a view above it is hidden or transparent, or when a view above
// it does not take touches; a view that does not take touches itself passes the touch to its
// superview. Disabled controls take no input, and no view takes any while screens change (see
// isScreenTransitionRunning).
class UserInput {
  public:
    static constexpr double kKeyboardHeight = 260;
    static constexpr double kKeyboardAnimationDuration = 0.25;

    // A tap. On a control: an enabled tap recogniser on the control itself goes first (and keeps the
    // touch from the control when it cancels touches); then a text field or editable text view takes
    // the focus, and any other control sends touchUpInside. On any other view: the first enabled tap
    // recogniser on the view or, failing that, on the nearest view above it that has one.
    //
    // Recognisers above a control that let touches through (cancelsTouchesInView false) see the tap
    // too, before the control does: a tap on a button while a field is edited can end the editing
    // and still press the button.
    static bool tap(const std::shared_ptr<UIView>& view);

    // Hit-testing: the view a touch at `point` (in the key window's points) lands on: the front-most
    // shown view that contains the point, looking into a view's subviews only where the view itself
    // contains the point; hidden or transparent views and views that take no touches are passed
    // over, with their subviews. While a screen is presented over the window, only its view can be
    // hit (outside an alert's dialog box nothing is). Null when nothing in the key window is hit.
    static std::shared_ptr<UIView> hitTest(CGPoint point);
    // A tap or a swipe at a point of the window: on the view hitTest finds, by the rules above.
    static bool tapAt(CGPoint point);
    static bool swipeAt(CGPoint point, UISwipeGestureRecognizer::Direction direction, bool completes = true);

    // Typing: focuses `field` (as a tap does) unless it has the focus, then enters `text` one
    // character at a time into whichever field has the focus at that moment (a delegate may move the
    // focus on, as code boxes do), each as one edit at the caret offered to the delegate.
    static bool type(const std::shared_ptr<UITextField>& field, std::string_view text);
    // Pastes `text` as one edit at the caret (or over the selection) of `field`, focusing it first.
    static bool paste(const std::shared_ptr<UITextField>& field, std::string_view text);
    // Deletes the selection, else the character before the caret; nothing at the start of the text.
    static bool backspace(const std::shared_ptr<UITextField>& field);
    // Selects `range` and replaces it with `text` in one edit (typing over a selection).
    static bool replace(const std::shared_ptr<UITextField>& field, NSRange range, std::string_view text);
    // Moves the caret or selection of `field`.
    static void select(const std::shared_ptr<UITextField>& field, NSRange range);
    // The return key in the focused `field`: asks its delegate's textFieldShouldReturn.
    static bool pressReturn(const std::shared_ptr<UITextField>& field);

    static bool slide(const std::shared_ptr<UISlider>& slider, float value);
    static bool pickDate(const std::shared_ptr<UIDatePicker>& picker, UIDatePicker::Date date);
    // Turns the wheels to a calendar day in the device's time zone, keeping the picker's time of day.
    static bool pickDay(const std::shared_ptr<UIDatePicker>& picker, int year, unsigned month, unsigned day);
    // The date picker's wheels, left to right.
    enum class Wheel { month, day, year };
    // The rows a wheel turns through, first and last: the months, the days of the month shown, and
    // the years from the picker's minimum to its maximum (1900 to 2100 where it sets none, and
    // always the year shown).
    struct WheelRows {
        int first, last;
    };
    static WheelRows wheelRows(const UIDatePicker& picker, Wheel wheel);
    // Turns one wheel by `rows` (positive: later), the other wheels staying; a wheel stops at its
    // first and last rows, and a day past the end of the month turned to comes back to its last
    // day. False when the wheel stands at its end already.
    static bool turnWheel(const std::shared_ptr<UIDatePicker>& picker, Wheel wheel, int rows);

    // A swipe on `view`: a page view controller under the finger turns its page (a swipe to the left
    // goes forward); otherwise the first enabled swipe recogniser for that direction on the view or a
    // view above it fires. `completes` false: the page turn is abandoned half-way and springs back.
    static bool swipe(const std::shared_ptr<UIView>& view, UISwipeGestureRecognizer::Direction direction,
                      bool completes = true);
    static bool turnPage(const std::shared_ptr<UIPageViewController>& pageViewController,
                         UIPageViewController::NavigationDirection direction, bool completes = true);
    // The back button of a navigation bar, shown while the bar's stack holds more than one screen:
    // the top screen is popped (animated). False when the bar shows no back button.
    static bool tapBackButton(const std::shared_ptr<UINavigationBar>& bar);
    static bool showsBackButton(const UINavigationBar& bar);
    // Selects one of the tab bar's enabled items and tells its delegate.
    static bool selectTab(const std::shared_ptr<UITabBar>& tabBar, const std::shared_ptr<UITabBarItem>& item);

    // The on-screen keyboard coming up (or changing height) and going down: posts the keyboard
    // notifications with the keyboard's begin and end frames at the bottom of the screen.
    static void showKeyboard(double height = kKeyboardHeight);
    static void hideKeyboard();
    static bool isKeyboardShown();

    // A button of a presented alert: the alert is dismissed, then the action's handler runs.
    static bool tapAlertAction(const std::shared_ptr<UIAlertController>& alert, const std::string& title);
    // The share sheet closes; its completion hears the chosen activity (nothing: cancelled).
    static bool finishActivity(const std::shared_ptr<UIActivityViewController>& sheet,
                               const std::optional<std::string>& activityType, bool completed);

  private:
    static bool focus(const std::shared_ptr<UITextField>& field);
};

}  // namespace uikit
