#include "platform/uikit/UIFocus.h"

#include <algorithm>

#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"

namespace uikit {
namespace {

constexpr int kWheels = 3;
constexpr std::size_t kPlacesKept = 32;
// More rows than any wheel has: a wheel turned this far stands at its end.
constexpr int kWheelEnd = 100000;

bool visible(const UIView& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

// The places the focus was put, the latest last. A screen presented over another pushes a place
// of its own, so the one beneath is found again once it has gone.
struct Place {
    std::weak_ptr<UIView> view;
    int part = -1;
    // For a navigation bar's back button, the screen it was the Back of.
    std::weak_ptr<UIViewController> screen;
};
std::vector<Place>& places() {
    static std::vector<Place> stack;
    return stack;
}

// The screen whose Back a navigation bar shows: one bar serves every screen of its stack, and the
// screen a pop uncovers has a Back of its own in the same place, which is not where the person was.
std::shared_ptr<UIViewController> backOf(const UIView& view) {
    if (!dynamic_cast<const UINavigationBar*>(&view)) return nullptr;
    for (auto holder = view.superview(); holder; holder = holder->superview()) {
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(holder->viewController()))
            return navigation->topViewController();
    }
    return nullptr;
}

// Where `place` stands now, if the screen it was put on still shows it there.
UIFocus::Item itemOf(const Place& place) {
    UIFocus::Item item{place.view.lock(), place.part};
    if (item.view && std::dynamic_pointer_cast<UINavigationBar>(item.view) && place.screen.lock() != backOf(*item.view))
        return {};
    return item;
}

// The front screen's root: a presented screen's view, else the key window.
std::shared_ptr<UIView> frontRoot() {
    auto window = UIApplication::shared()->keyWindow();
    if (!window) return nullptr;
    const auto& views = window->subviews();
    if (!views.empty()) {
        const auto& front = views.back();
        auto controller = front->viewController();
        if (controller && controller->presentingViewController() && visible(*front)) return front;
    }
    return window;
}

bool onScreen(const UIView& view) {
    const CGRect f = UIFocus::windowFrame(view);
    const CGRect screen = UIScreen::kBounds;
    return f.maxX() > screen.minX() && f.minX() < screen.maxX() && f.maxY() > screen.minY() &&
           f.minY() < screen.maxY() && f.width() > 0 && f.height() > 0;
}

// Whether a finger could reach the view: a touch in the middle of its shown part lands on it or on
// one of its subviews. A control that a view in front covers (the home screen's invite button
// while the page lies over it) is no stop.
bool reachable(const std::shared_ptr<UIView>& view) {
    const CGRect f = UIFocus::windowFrame(*view);
    const CGRect screen = UIScreen::kBounds;
    const double left = std::max(f.minX(), screen.minX()), right = std::min(f.maxX(), screen.maxX());
    const double top = std::max(f.minY(), screen.minY()), bottom = std::min(f.maxY(), screen.maxY());
    for (auto hit = UserInput::hitTest({(left + right) / 2, (top + bottom) / 2}); hit; hit = hit->superview()) {
        if (hit == view) return true;
    }
    return false;
}

void collect(const std::shared_ptr<UIView>& view, std::vector<UIFocus::Item>& out) {
    if (!visible(*view) || !view->isUserInteractionEnabled()) return;
    if (auto bar = std::dynamic_pointer_cast<UITabBar>(view)) {
        if (!bar->items() || !onScreen(*bar) || !reachable(bar)) return;
        for (std::size_t i = 0; i < bar->items()->size(); ++i) {
            if ((*bar->items())[i]->isEnabled()) out.push_back({bar, static_cast<int>(i)});
        }
        // Controls a screen lays on the bar (a button between its tabs) are stops as well.
        for (const auto& subview : bar->subviews()) collect(subview, out);
        return;
    }
    if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(view); bar && UserInput::showsBackButton(*bar)) {
        if (onScreen(*bar) && reachable(bar)) out.push_back({bar, 0});
    }
    // Paged content is one stop: its pages turn with the arrows, the off-screen ones are not there.
    if (std::dynamic_pointer_cast<UIPageViewController>(view->viewController()) || view->canBecomeFocused()) {
        if (onScreen(*view) && reachable(view)) out.push_back({view, -1});
        return;
    }
    for (const auto& subview : view->subviews()) collect(subview, out);
}

// Where a stop comes in reading order. A tab bar is one row: its tabs stand side by side across it
// (each an equal share of its width), and a control laid on the bar stands among them by where it
// lies across, even where it reaches above the bar's top.
CGPoint readingPlace(const UIFocus::Item& item) {
    const CGRect frame = UIFocus::windowFrame(*item.view);
    if (auto bar = std::dynamic_pointer_cast<UITabBar>(item.view); bar && item.part >= 0) {
        const auto count = bar->items() ? bar->items()->size() : 0;
        const double share = count > 0 ? frame.width() / static_cast<double>(count) : 0;
        return {frame.minX() + share * item.part, frame.minY()};
    }
    for (auto holder = item.view->superview(); holder; holder = holder->superview()) {
        if (std::dynamic_pointer_cast<UITabBar>(holder)) return {frame.minX(), UIFocus::windowFrame(*holder).minY()};
    }
    // A date picker's wheels stand side by side across it, month, day, year.
    if (std::dynamic_pointer_cast<UIDatePicker>(item.view) && item.part >= 0)
        return {frame.minX() + frame.width() * item.part / kWheels, frame.minY()};
    return frame.origin;
}

std::shared_ptr<UITextField> responderField() {
    return std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
}

std::shared_ptr<UIDatePicker> wheelsOf(const std::shared_ptr<UIView>& view) {
    auto field = std::dynamic_pointer_cast<UITextField>(view);
    return field ? std::dynamic_pointer_cast<UIDatePicker>(field->inputView()) : nullptr;
}

// An alert or the share sheet in front: the control it offers first, its default action (else its
// first), or the sheet's Copy. It has the focus from the moment it comes up, until the focus is put
// elsewhere in it, so that Return answers it at once and a screen reader hears where it is.
std::optional<UIFocus::Item> boxDefault(const std::vector<UIFocus::Item>& order) {
    if (order.empty()) return std::nullopt;
    const auto& root = order.front().view;
    auto controller = root->viewController();
    if (std::dynamic_pointer_cast<UIActivityViewController>(controller)) return UIFocus::Item{root, UIFocus::kShareCopy};
    auto alert = std::dynamic_pointer_cast<UIAlertController>(controller);
    if (!alert) return std::nullopt;
    const auto& actions = alert->actions();
    for (const auto& item : order) {
        const auto index = static_cast<std::size_t>(item.part);
        if (item.view == root && index < actions.size() && actions[index]->style() == UIAlertAction::Style::defaultStyle)
            return item;
    }
    return order.front();
}

std::optional<UIFocus::Item> focusedIn(const std::vector<UIFocus::Item>& order) {
    auto contains = [&](const UIFocus::Item& item) { return std::find(order.begin(), order.end(), item) != order.end(); };
    std::optional<UIFocus::Item> found;
    auto& stack = places();
    for (auto it = stack.rbegin(); it != stack.rend() && !found; ++it) {
        const auto item = itemOf(*it);
        if (item.view && contains(item)) found = item;
    }
    if (!found) found = boxDefault(order);
    // The screen moved the first responder on (a code box to the next, Return to the next field):
    // the focus goes with it, unless it rests elsewhere than on a text field.
    auto field = responderField();
    const UIFocus::Item fieldItem{field, -1};
    if (!field || !contains(fieldItem)) return found;
    if (!found) return fieldItem;
    const bool onText = std::dynamic_pointer_cast<UITextField>(found->view) != nullptr ||
                        std::dynamic_pointer_cast<UIDatePicker>(found->view) != nullptr;
    return onText ? (found->view == field || found->view == field->inputView() ? found : fieldItem) : found;
}

UIFocus::Item firstStart(const std::vector<UIFocus::Item>& order, bool forward) {
    return forward ? order.front() : order.back();
}

bool move(bool forward) {
    if (isScreenTransitionRunning()) return false;
    const auto order = UIFocus::order();
    if (order.empty()) return false;
    const auto current = focusedIn(order);
    if (!current) return UIFocus::focus(firstStart(order, forward));
    const auto at = std::find(order.begin(), order.end(), *current) - order.begin();
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    const auto& next = order[static_cast<std::size_t>((at + (forward ? 1 : count - 1)) % count)];
    // Tab takes the editing away from a field it leaves (the field shows it is no longer edited),
    // unless it goes on to the field's own wheels or to a stop between the field and them (the
    // wheels show where the keyboard would be, below what follows the field, and only while the
    // field is edited).
    auto field = responderField();
    const auto to = std::find(order.begin(), order.end(), next);
    const auto from = std::find(order.begin(), order.end(), UIFocus::Item{field, -1});
    const auto wheels = std::find_if(order.rbegin(), order.rend(), [&](const UIFocus::Item& item) {
        return field && item.view == field->inputView();
    });
    const bool keepsEditing = next.view == field || (from != order.end() && wheels != order.rend() && to >= from &&
                                                     to < wheels.base());
    if (!UIFocus::focus(next)) return false;
    if (field && field->isFirstResponder() && !keepsEditing) field->resignFirstResponder();
    return true;
}

}  // namespace

CGRect UIFocus::windowFrame(const UIView& view) {
    CGRect frame = view.frame();
    for (auto holder = view.superview(); holder; holder = holder->superview()) {
        frame.origin.x += holder->frame().minX() - holder->contentOrigin().x;
        frame.origin.y += holder->frame().minY() - holder->contentOrigin().y;
    }
    return frame;
}

std::vector<UIFocus::Item> UIFocus::order() {
    std::vector<Item> out;
    auto root = frontRoot();
    if (!root) return out;
    auto controller = root->viewController();
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) {
        // An alert's buttons are drawn by its box; it is the whole front screen.
        const auto& actions = alert->actions();
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (actions[i]->isEnabled()) out.push_back({root, static_cast<int>(i)});
        }
        return out;
    }
    if (std::dynamic_pointer_cast<UIActivityViewController>(controller)) return {{root, kShareCopy}, {root, kShareCancel}};
    collect(root, out);
    // A date field's wheels come up where the keyboard would be while the field is edited: they
    // are read where they show, below the screen's controls above them.
    auto field = responderField();
    if (auto picker = wheelsOf(field); picker && std::find(out.begin(), out.end(), Item{field, -1}) != out.end()) {
        for (int i = 0; i < kWheels; ++i) out.push_back({picker, i});
    }
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
        const CGPoint pa = readingPlace(a), pb = readingPlace(b);
        if (pa.y != pb.y) return pa.y < pb.y;
        return pa.x < pb.x;
    });
    return out;
}

std::optional<UIFocus::Item> UIFocus::focused() {
    return focusedIn(order());
}

bool UIFocus::focus(const Item& item) {
    const auto order = UIFocus::order();
    if (!item.view || std::find(order.begin(), order.end(), item) == order.end()) return false;
    if (auto field = std::dynamic_pointer_cast<UITextField>(item.view); field && !field->isFirstResponder()) {
        if (!UserInput::tap(field) || !field->isFirstResponder()) return false;
    }
    if (auto view = std::dynamic_pointer_cast<UITextView>(item.view); view && !view->isFirstResponder()) {
        UserInput::tap(view);
    }
    // A place the front screen shows is replaced; one it covers or took out of the window (a screen
    // presented over the whole window takes its presenter's views out until it goes) is kept to
    // come back to, until its view is gone or it is one of too many.
    auto& stack = places();
    std::erase_if(stack, [](const Place& place) { return place.view.expired(); });
    if (stack.size() >= kPlacesKept) stack.erase(stack.begin());
    const bool shown = !stack.empty() && std::find(order.begin(), order.end(), itemOf(stack.back())) != order.end();
    if (shown) stack.pop_back();
    stack.push_back({item.view, item.part, backOf(*item.view)});
    return true;
}

bool UIFocus::moveNext() {
    return move(true);
}

bool UIFocus::movePrevious() {
    return move(false);
}

void UIFocus::clear() {
    places().clear();
}

bool UIFocus::layoutChanged(const std::shared_ptr<UIView>& view) {
    if (!view || places().empty()) return false;
    return focus({view, -1});
}

bool UIFocus::screenArrived() {
    const auto stops = order();
    if (stops.empty()) return false;
    if (focusedIn(stops)) return true;
    // Paged content is passed over: pages that turn by themselves stop under the focus, and
    // would stop for everyone, not only for the person who reads them.
    const auto start = std::find_if(stops.begin(), stops.end(), [](const Item& item) {
        return !std::dynamic_pointer_cast<UIPageViewController>(item.view->viewController());
    });
    return focus(start != stops.end() ? *start : stops.front());
}

bool UIFocus::activate() {
    if (isScreenTransitionRunning()) return false;
    const auto item = focused();
    if (!item) return false;
    const auto& view = item->view;
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(view->viewController())) {
        const auto& actions = alert->actions();
        if (item->part < 0 || static_cast<std::size_t>(item->part) >= actions.size()) return false;
        return UserInput::tapAlertAction(alert, actions[static_cast<std::size_t>(item->part)]->title().value_or(""));
    }
    if (auto bar = std::dynamic_pointer_cast<UITabBar>(view)) {
        return UserInput::selectTab(bar, (*bar->items())[static_cast<std::size_t>(item->part)]);
    }
    if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(view)) return UserInput::tapBackButton(bar);
    if (auto field = std::dynamic_pointer_cast<UITextField>(view)) return field->isFirstResponder() || focus(*item);
    if (std::dynamic_pointer_cast<UISlider>(view) || std::dynamic_pointer_cast<UIDatePicker>(view)) return false;
    if (std::dynamic_pointer_cast<UIControl>(view) || std::dynamic_pointer_cast<UITextView>(view)) {
        return UserInput::tap(view);
    }
    return false;
}

bool UIFocus::arrow(Arrow arrow, bool page) {
    if (isScreenTransitionRunning()) return false;
    const auto item = focused();
    if (!item) return false;
    const int steps = page ? 10 : 1;
    if (auto slider = std::dynamic_pointer_cast<UISlider>(item->view)) {
        if (arrow == Arrow::home || arrow == Arrow::end)
            return UserInput::slide(slider, arrow == Arrow::home ? slider->minimumValue() : slider->maximumValue());
        const float step = (slider->maximumValue() - slider->minimumValue()) / 100.0f;
        const int sign = arrow == Arrow::right || arrow == Arrow::up ? 1 : -1;
        return UserInput::slide(slider, std::clamp(slider->value() + static_cast<float>(sign * steps) * step,
                                                   slider->minimumValue(), slider->maximumValue()));
    }
    if (auto picker = std::dynamic_pointer_cast<UIDatePicker>(item->view); picker && item->part >= 0) {
        // Home and End turn a wheel to its first or last row (it stops there).
        if (arrow == Arrow::home || arrow == Arrow::end)
            return UserInput::turnWheel(picker, static_cast<UserInput::Wheel>(item->part),
                                        arrow == Arrow::home ? -kWheelEnd : kWheelEnd);
    }
    if (arrow == Arrow::home || arrow == Arrow::end) return false;
    if (auto picker = std::dynamic_pointer_cast<UIDatePicker>(item->view)) {
        if (arrow == Arrow::left || arrow == Arrow::right) {
            const int next = item->part + (arrow == Arrow::right ? 1 : -1);
            return next >= 0 && next < kWheels && focus({picker, next});
        }
        return UserInput::turnWheel(picker, static_cast<UserInput::Wheel>(item->part),
                                    arrow == Arrow::down ? steps : -steps);
    }
    if (auto pages = std::dynamic_pointer_cast<UIPageViewController>(item->view->viewController())) {
        if (arrow != Arrow::left && arrow != Arrow::right) return false;
        return UserInput::turnPage(pages, arrow == Arrow::right ? UIPageViewController::NavigationDirection::forward
                                                                : UIPageViewController::NavigationDirection::reverse);
    }
    return false;
}

bool UIFocus::escape() {
    if (isScreenTransitionRunning()) return false;
    auto root = frontRoot();
    if (!root) return false;
    auto controller = root->viewController();
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller)) {
        for (const auto& action : alert->actions()) {
            if (action->style() == UIAlertAction::Style::cancel && action->isEnabled())
                return UserInput::tapAlertAction(alert, action->title().value_or(""));
        }
        return false;
    }
    if (auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(controller)) {
        return UserInput::finishActivity(sheet, std::nullopt, false);
    }
    const auto item = focused();
    // A wheel is shown outside the window's views, for the field it edits: Escape acts there as
    // from the field.
    auto start = item ? item->view : nullptr;
    if (auto field = responderField(); start && field && start == field->inputView()) start = field;
    if (!start || !start->window()) start = root;
    if (!item) {
        const auto stops = order();
        if (!stops.empty()) start = stops.front().view;
    }
    for (auto view = start; view; view = view->superview()) {
        auto owner = view->viewController();
        if (!owner) continue;
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(owner)) {
            if (UserInput::tapBackButton(navigation->navigationBar())) return true;
            // A screen that lays a Back of its own on the bar: the focus may rest on it, outside
            // the screen's own views.
            if (auto top = navigation->topViewController(); top && top->accessibilityPerformEscape()) return true;
        }
        if (owner->accessibilityPerformEscape()) return true;
    }
    return false;
}

}  // namespace uikit
