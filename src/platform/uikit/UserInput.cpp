/*
 * Turns user actions such as taps, typing, swipes and picker turns into calls on the views,
 * controls and controllers they concern. A point is first resolved to a view by hitTest; tap or
 * swipe then finds the view that takes the touch and climbs its superviews for something that
 * reacts. Text entry gives the field focus through the same tap path, then sends edits for the
 * current selection. Touches and edits are refused with false while a screen transition runs. The
 * keyboard's state is held once for the whole process, and its changes go out as notifications.
 */
#include "platform/uikit/UserInput.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <ctime>
#include <type_traits>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {
namespace {

// Looks at this view alone, so callers must deal with the ancestors: touchTarget climbs them, and
// hitTestIn only descends through visible ones. A view at alpha 0.005 counts as hidden.
bool visible(const UIView& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

// The view a touch on `view` lands on, or null when the touch cannot reach it.
std::shared_ptr<UIView> touchTarget(const std::shared_ptr<UIView>& view) {
    if (!view || !visible(*view)) return nullptr;
    for (auto above = view->superview(); above; above = above->superview()) {
        if (!visible(*above) || !above->isUserInteractionEnabled()) return nullptr;
    }
    // The loop above has already rejected disabled ancestors, so this climbs at most one level,
    // from a disabled view to its superview. A disabled view without a superview gives null.
    auto target = view;
    while (target && !target->isUserInteractionEnabled()) target = target->superview();
    return target;
}

// Picks the first enabled recogniser of the wanted type in the view's own list. The direction is a
// bit mask that matters for swipes only; left at 0 it matches no swipe recogniser, so swipe
// callers must pass one.
template <class Recognizer>
std::shared_ptr<UIGestureRecognizer> firstRecognizer(const UIView& view, unsigned swipeDirection = 0) {
    for (const auto& r : view.gestureRecognizers()) {
        auto typed = std::dynamic_pointer_cast<Recognizer>(r);
        if (!typed || !typed->isEnabled()) continue;
        if constexpr (std::is_same_v<Recognizer, UISwipeGestureRecognizer>) {
            if ((typed->direction() & swipeDirection) == 0) continue;
        }
        return r;
    }
    return nullptr;
}

// Screens are changing: input reaches neither the one arriving nor the one leaving.
bool screensMoving() {
    return isScreenTransitionRunning();
}

std::shared_ptr<UITextField> focusedField() {
    return std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
}

// The height keeps its last value after the keyboard hides, but it is read only while `shown` is
// true.
struct KeyboardState {
    bool shown = false;
    double height = 0;
};
KeyboardState& keyboard() {
    static KeyboardState state;
    return state;
}

// The frame spans the screen's width and either rests on the bottom edge or lies just below it. On
// a screen 800 high, a keyboard of 300 has its top at 500 when up and at 800 when down.
CGRect keyboardFrame(double height, bool up) {
    const double screenHeight = UIScreen::kBounds.height();
    return {0, up ? screenHeight - height : screenHeight, UIScreen::kBounds.width(), height};
}

// The values travel as std::any, so an observer must cast the two frames to exactly CGRect.
void postKeyboard(const char* name, CGRect begin, CGRect end) {
    foundation::NotificationCenter::defaultCenter()->post(
        name, nullptr,
        {{UIKeyboardFrameBeginUserInfoKey, std::any(begin)},
         {UIKeyboardFrameEndUserInfoKey, std::any(end)},
         {UIKeyboardAnimationDurationUserInfoKey, std::any(UserInput::kKeyboardAnimationDuration)}});
}

// `point` is measured from the view's frame corner, before any content offset. The right and
// bottom edges lie outside: in a view 100 wide, x = 99.5 hits and x = 100 misses. A child that
// sticks out of its parent cannot be hit there, because the parent rejects the point first.
std::shared_ptr<UIView> hitTestIn(const std::shared_ptr<UIView>& view, CGPoint point) {
    if (!visible(*view) || !view->isUserInteractionEnabled()) return nullptr;
    if (point.x < 0 || point.y < 0 || point.x >= view->frame().width() || point.y >= view->frame().height())
        return nullptr;
    const auto& subviews = view->subviews();
    const CGPoint origin = view->contentOrigin();
    // Later subviews lie in front, so the search runs backwards and the frontmost hit wins.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const CGRect frame = (*it)->frame();
        // Moves the point into the child's coordinates. With point (10, 20), content origin (0,
        // 100) and a child frame starting at (0, 110), the child is asked about (10, 10).
        if (auto hit = hitTestIn(*it, {point.x + origin.x - frame.minX(), point.y + origin.y - frame.minY()}))
            return hit;
    }
    return view;
}

}  // namespace

bool UserInput::tap(const std::shared_ptr<UIView>& view) {
    if (screensMoving()) return false;
    auto target = touchTarget(view);
    if (!target) return false;
    if (auto control = std::dynamic_pointer_cast<UIControl>(target)) {
        // The control's own recogniser comes before the enabled check, so it fires on a disabled
        // control too. When it cancels touches, the control's actions are not sent.
        if (auto own = firstRecognizer<UITapGestureRecognizer>(*control)) {
            own->recognize();
            if (own->cancelsTouchesInView()) return true;
        }
        // A disabled control ends the tap here, so the recognisers of the views around it do not
        // run.
        if (!control->isEnabled()) return false;
        // Recognisers above the control that let the touch through see it too, nearest view first.
        for (auto v = control->superview(); v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                auto above = std::dynamic_pointer_cast<UITapGestureRecognizer>(r);
                if (above && above->isEnabled() && !above->cancelsTouchesInView()) above->recognize();
            }
        }
        if (auto field = std::dynamic_pointer_cast<UITextField>(control))
            return field->becomeFirstResponder();
        // By now a text field has taken focus instead, so these events go to other kinds of
        // control.
        control->sendActions(UIControl::touchDown | UIControl::touchUpInside |
                             UIControl::primaryActionTriggered);
        return true;
    }
    if (auto textView = std::dynamic_pointer_cast<UITextView>(target); textView && textView->isEditable()) {
        return textView->becomeFirstResponder();
    }
    // Only the nearest view with an enabled tap recogniser gets the tap, and its answer is the
    // result. A text view that is not editable arrives here as well.
    for (auto v = target; v; v = v->superview()) {
        if (auto recognizer = firstRecognizer<UITapGestureRecognizer>(*v)) return recognizer->recognize();
    }
    return false;
}

std::shared_ptr<UIView> UserInput::hitTest(CGPoint point) {
    auto window = UIApplication::shared()->keyWindow();
    if (!window) return nullptr;
    const CGRect frame = window->frame();
    const CGPoint local{point.x - frame.minX(), point.y - frame.minY()};
    // A presented screen (an alert's dialog box) takes the touches: what lies behind it gets none.
    const auto& views = window->subviews();
    if (!views.empty()) {
        const auto& front = views.back();
        auto controller = front->viewController();
        // A touch beside the presented view's frame gives null, not the window's hit. If the front
        // view is hidden, the whole window is searched as usual.
        if (controller && controller->presentingViewController() && visible(*front)) {
            const CGRect f = front->frame();
            return hitTestIn(front, {local.x - f.minX(), local.y - f.minY()});
        }
    }
    return hitTestIn(window, local);
}

bool UserInput::tapAt(CGPoint point) {
    auto view = hitTest(point);
    return view && tap(view);
}

bool UserInput::swipeAt(CGPoint point, UISwipeGestureRecognizer::Direction direction, bool completes) {
    auto view = hitTest(point);
    return view && swipe(view, direction, completes);
}

bool UserInput::focus(const std::shared_ptr<UITextField>& field) {
    if (!field) return false;
    if (field->isFirstResponder()) return true;
    // The result of tap is ignored because a recogniser that cancels touches makes it true without
    // the field gaining focus. The responder state decides.
    tap(field);
    return field->isFirstResponder();
}

bool UserInput::type(const std::shared_ptr<UITextField>& field, std::string_view text) {
    if (screensMoving()) return false;
    if (!focus(field)) return false;
    for (const auto& character : TextUnits::characters(text)) {
        // Looked up again for each character because an edit can move the focus, as when a
        // one-digit field passes on to the next. The remaining characters follow the focus; if no
        // field holds it, typing stops with false and the earlier edits stay.
        auto target = focusedField();
        if (!target) return false;
        target->userEdit(target->selectedRange(), character);
    }
    return true;
}

bool UserInput::paste(const std::shared_ptr<UITextField>& field, std::string_view text) {
    if (screensMoving()) return false;
    if (!focus(field)) return false;
    // The whole text goes in as one edit, unlike type, which sends one edit per character.
    field->userEdit(field->selectedRange(), std::string(text));
    return true;
}

bool UserInput::backspace(const std::shared_ptr<UITextField>& field) {
    if (screensMoving()) return false;
    if (!focus(field)) return false;
    NSRange range = field->selectedRange();
    if (range.length == 0) {
        if (range.location == 0) return false;
        // Ranges count UTF-16 units while one backspace removes a whole character. With the caret
        // at 5 behind an emoji of two units, the range becomes {3, 2}, so the pair is not split.
        const auto before = TextUnits::characters(TextUnits::substring(field->text(), {0, range.location}));
        const std::size_t units = before.empty() ? 1 : TextUnits::utf16Length(before.back());
        range = {range.location - units, units};
    }
    field->userEdit(range, "");
    return true;
}

bool UserInput::replace(const std::shared_ptr<UITextField>& field, NSRange range, std::string_view text) {
    if (screensMoving()) return false;
    if (!focus(field)) return false;
    field->setSelectedRange(range);
    // Reads the selection back, so the edit uses the range the field reports and not the one that
    // was passed in.
    field->userEdit(field->selectedRange(), std::string(text));
    return true;
}

// Only moves the selection: it neither takes focus nor waits for a running transition.
void UserInput::select(const std::shared_ptr<UITextField>& field, NSRange range) {
    if (field) field->setSelectedRange(range);
}

// Needs a field that already has the focus; unlike the editing calls it does not try to give it.
bool UserInput::pressReturn(const std::shared_ptr<UITextField>& field) {
    if (screensMoving()) return false;
    if (!field || !field->isFirstResponder()) return false;
    return field->userReturn();
}

bool UserInput::slide(const std::shared_ptr<UISlider>& slider, float value) {
    if (screensMoving()) return false;
    // touchTarget answers null for a null slider, so it must stay in front of the isEnabled call.
    if (!touchTarget(slider) || !slider->isEnabled()) return false;
    slider->setValue(value);
    slider->sendActions(UIControl::valueChanged);
    return true;
}

bool UserInput::pickDate(const std::shared_ptr<UIDatePicker>& picker, UIDatePicker::Date date) {
    if (screensMoving()) return false;
    if (!picker || !picker->isEnabled()) return false;
    // The date is set before the event goes out, so a handler that reads the picker sees the new
    // one.
    picker->setDate(date);
    picker->sendActions(UIControl::valueChanged);
    return true;
}

// Changes the calendar day and keeps the local time of day. mktime rolls a day past the month's
// end into the next month, 31 April becoming 1 May, so a caller that wants the last day must limit
// it first, as turnWheel does.
bool UserInput::pickDay(const std::shared_ptr<UIDatePicker>& picker, int year, unsigned month, unsigned day) {
    if (screensMoving()) return false;
    if (!picker) return false;
    using namespace std::chrono;
    const auto current = picker->date();
    const auto seconds = time_point_cast<std::chrono::seconds>(current);
    // std::tm has no room for parts of a second. A time of 10:15:30.25 is split into 10:15:30 and
    // 0.25 s, which is added back at the end.
    const auto fraction = current - seconds;
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = static_cast<int>(month) - 1;
    local.tm_mday = static_cast<int>(day);
    // Lets mktime work out daylight saving for the new day. Keeping the old flag could shift the
    // hour: 09:00 in winter moved to a summer day would come out as 10:00.
    local.tm_isdst = -1;
    const std::time_t picked = std::mktime(&local);
    if (picked == static_cast<std::time_t>(-1)) return false;
    return pickDate(picker,
                    system_clock::from_time_t(picked) + duration_cast<system_clock::duration>(fraction));
}

namespace {

// Uses the local time zone, as pickDay does, so the values the wheels start from and the date
// written back agree.
std::tm localDay(UIDatePicker::Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm day{};
    ::localtime_r(&t, &day);
    return day;
}

// Takes a month from 1 to 12 and accounts for leap years: February has 29 days in 2024 and 28 in
// 2023.
int daysIn(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(
        year_month_day_last{std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(month)}}}.day()));
}

}  // namespace

UserInput::WheelRows UserInput::wheelRows(const UIDatePicker& picker, Wheel wheel) {
    const std::tm shown = localDay(picker.date());
    const int year = shown.tm_year + 1900;
    switch (wheel) {
        case Wheel::month: return {1, 12};
        case Wheel::day: return {1, daysIn(year, shown.tm_mon + 1)};
        case Wheel::year: break;
    }
    constexpr int kFirstYear = 1900, kLastYear = 2100;  // where the picker sets no bound
    // Without a bound, the range stretches to include the year shown. A picker at 1850 with no
    // minimum starts at 1850, so a turn is not pulled up to 1900.
    return {picker.minimumDate() ? localDay(*picker.minimumDate()).tm_year + 1900 : std::min(year, kFirstYear),
            picker.maximumDate() ? localDay(*picker.maximumDate()).tm_year + 1900 : std::max(year, kLastYear)};
}

bool UserInput::turnWheel(const std::shared_ptr<UIDatePicker>& picker, Wheel wheel, int rows) {
    if (screensMoving()) return false;
    if (!picker) return false;
    const std::tm shown = localDay(picker->date());
    int values[] = {shown.tm_mon + 1, shown.tm_mday, shown.tm_year + 1900};  // month, day, year
    // The enumerator serves as the index, so Wheel must number month, day and year in the order of
    // this array.
    auto& value = values[static_cast<int>(wheel)];
    const auto [first, last] = wheelRows(*picker, wheel);
    // The sum is made in long long so that a huge `rows` cannot overflow int before it is limited.
    // From month 11, five rows forward stop at 12.
    const int turned = std::clamp(static_cast<long long>(value) + rows, static_cast<long long>(first),
                                  static_cast<long long>(last));
    if (turned == value) return false;  // at its end already
    value = turned;
    // A day past the end of the month now shown comes back to its last day.
    values[1] = std::min(values[1], daysIn(values[2], values[0]));
    // Turning the month wheel one row from 31 January 2023 arrives here as 28 February.
    return pickDay(picker, values[2], static_cast<unsigned>(values[0]), static_cast<unsigned>(values[1]));
}

bool UserInput::swipe(const std::shared_ptr<UIView>& view, UISwipeGestureRecognizer::Direction direction,
                      bool completes) {
    if (screensMoving()) return false;
    auto target = touchTarget(view);
    if (!target) return false;
    // The nearest view that reacts wins, and at each level a page controller comes before the
    // view's recognisers. A swipe across the paging axis is not taken by the pages and goes on to
    // the recognisers.
    for (auto v = target; v; v = v->superview()) {
        if (auto pages = std::dynamic_pointer_cast<UIPageViewController>(v->viewController())) {
            const bool horizontal =
                pages->navigationOrientation() == UIPageViewController::NavigationOrientation::horizontal;
            const unsigned forward =
                horizontal ? UISwipeGestureRecognizer::left : UISwipeGestureRecognizer::up;
            const unsigned backward =
                horizontal ? UISwipeGestureRecognizer::right : UISwipeGestureRecognizer::down;
            if (direction == forward || direction == backward) {
                // The walk ends here even if the page turn is refused. `completes` matters only on
                // this path; recognisers do not get it.
                return pages->turnPage(direction == forward
                                           ? UIPageViewController::NavigationDirection::forward
                                           : UIPageViewController::NavigationDirection::reverse,
                                       completes);
            }
        }
        if (auto recognizer = firstRecognizer<UISwipeGestureRecognizer>(*v, direction))
            return recognizer->recognize();
    }
    return false;
}

bool UserInput::turnPage(const std::shared_ptr<UIPageViewController>& pageViewController,
                         UIPageViewController::NavigationDirection direction, bool completes) {
    if (screensMoving()) return false;
    return pageViewController && pageViewController->turnPage(direction, completes);
}

namespace {
// The last check makes sure the bar is the one the navigation controller itself uses. Another bar
// placed in the same view gives null.
std::shared_ptr<UINavigationController> stackOf(const UINavigationBar& bar) {
    auto holder = bar.superview();
    auto navigation = holder ? std::dynamic_pointer_cast<UINavigationController>(holder->viewController()) : nullptr;
    return navigation && navigation->navigationBar().get() == &bar ? navigation : nullptr;
}
}  // namespace

bool UserInput::showsBackButton(const UINavigationBar& bar) {
    auto navigation = stackOf(bar);
    // With a single controller on the stack there is nothing to go back to.
    return navigation && !navigation->isNavigationBarHidden() && navigation->viewControllers().size() > 1;
}

bool UserInput::tapBackButton(const std::shared_ptr<UINavigationBar>& bar) {
    if (screensMoving()) return false;
    if (!bar || !showsBackButton(*bar) || !touchTarget(bar)) return false;
    return stackOf(*bar)->popViewController(true) != nullptr;
}

bool UserInput::selectTab(const std::shared_ptr<UITabBar>& tabBar,
                          const std::shared_ptr<UITabBarItem>& item) {
    if (screensMoving()) return false;
    if (!tabBar || !item || !item->isEnabled() || !touchTarget(tabBar)) return false;
    const auto& items = tabBar->items();
    if (!items || std::find(items->begin(), items->end(), item) == items->end()) return false;
    // Selected before the delegate is told, so the delegate can read the new selection from the
    // bar. Choosing the current item again tells it again.
    tabBar->setSelectedItem(item);
    if (auto delegate = tabBar->delegate()) delegate->tabBarDidSelect(*tabBar, item);
    return true;
}

void UserInput::showKeyboard(double height) {
    auto& state = keyboard();
    if (state.shown && state.height == height) return;
    // A hidden keyboard rises from below the screen, while a shown one starts from its old frame.
    // Growing from 300 to 350 on a screen 800 high moves the top from 500 to 450.
    const CGRect begin = state.shown ? keyboardFrame(state.height, true) : keyboardFrame(height, false);
    const CGRect end = keyboardFrame(height, true);
    // Stored before posting, so an observer that asks isKeyboardShown gets the new state. Both
    // notifications go out in this same call, without waiting for the animation duration they
    // carry.
    state = {true, height};
    postKeyboard(UIKeyboardWillShowNotification, begin, end);
    postKeyboard(UIKeyboardDidShowNotification, begin, end);
}

void UserInput::hideKeyboard() {
    auto& state = keyboard();
    if (!state.shown) return;
    const CGRect begin = keyboardFrame(state.height, true);
    const CGRect end = keyboardFrame(state.height, false);
    // Cleared before posting, so an observer that calls hideKeyboard again returns at once.
    state.shown = false;
    postKeyboard(UIKeyboardWillHideNotification, begin, end);
    postKeyboard(UIKeyboardDidHideNotification, begin, end);
}

bool UserInput::isKeyboardShown() {
    return keyboard().shown;
}

bool UserInput::tapAlertAction(const std::shared_ptr<UIAlertController>& alert, const std::string& title) {
    if (screensMoving()) return false;
    if (!alert || !alert->presentingViewController()) return false;
    for (const auto& action : alert->actions()) {
        // A disabled action is passed over, so a later enabled one with the same title can still
        // be chosen.
        if (action->title() != title || !action->isEnabled()) continue;
        // The handler runs as the dismissal's completion, so it may present another screen once
        // the alert is gone. The result true therefore comes before the handler has run.
        alert->dismiss(true, [action] {
            if (action->handler_) action->handler_(*action);
        });
        return true;
    }
    return false;
}

bool UserInput::finishActivity(const std::shared_ptr<UIActivityViewController>& sheet,
                               const std::optional<std::string>& activityType, bool completed) {
    if (screensMoving()) return false;
    if (!sheet || !sheet->presentingViewController()) return false;
    // Capturing the sheet keeps it, and the handler it holds, alive until the dismissal ends.
    sheet->dismiss(true, [sheet, activityType, completed] {
        if (const auto& handler = sheet->completionWithItemsHandler()) handler(activityType, completed);
    });
    return true;
}

}  // namespace uikit
