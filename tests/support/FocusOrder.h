#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"

namespace testsupport {

// The caption a person reads over a field: the nearest shown label of its screen that ends at most
// 30 points above the field and lies over it.
inline std::string captionOver(const uikit::UIView& field) {
    using namespace uikit;
    std::shared_ptr<UIView> screen = field.superview();
    while (screen && !screen->viewController() && screen->superview()) screen = screen->superview();
    std::vector<std::shared_ptr<UILabel>> labels;
    auto collect = [&](auto& self, const std::shared_ptr<UIView>& view) -> void {
        if (view->isHidden()) return;
        if (auto label = std::dynamic_pointer_cast<UILabel>(view)) labels.push_back(label);
        for (const auto& sub : view->subviews()) self(self, sub);
    };
    if (screen) collect(collect, screen);
    const CGRect at = UIFocus::windowFrame(field);
    std::string caption;
    double nearest = 31;
    for (const auto& label : labels) {
        const CGRect f = UIFocus::windowFrame(*label);
        const double gap = at.minY() - f.maxY();
        if (gap < 0 || gap >= nearest || f.maxX() <= at.minX() || f.minX() >= at.maxX()) continue;
        if (auto text = label->text(); text && !text->empty()) {
            caption = *text;
            nearest = gap;
        }
    }
    return caption;
}

// A focus stop by what a person reads on it or beside it: a button's title (else its image's
// name in brackets), a field's placeholder (else its caption, else "[field]"), a tab's or an alert button's title,
// "< Back" for a navigation bar's back button, "[month]", "[day]", "[year]" for a date picker's
// wheels, "[slider]", "[pages]" for paged content, "[page]" for a web page, "[text]" for an
// editable text. Anything else is "?", which no table expects.
inline std::string focusName(const uikit::UIFocus::Item& item) {
    using namespace uikit;
    const auto& view = item.view;
    if (!view) return "?";
    const auto part = static_cast<std::size_t>(item.part);
    auto controller = view->viewController();
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(controller); alert && item.part >= 0) {
        return part < alert->actions().size() ? alert->actions()[part]->title().value_or("") : "?";
    }
    if (std::dynamic_pointer_cast<UIActivityViewController>(controller) && item.part >= 0) {
        return item.part == UIFocus::kShareCopy ? "Copy" : "Cancel";
    }
    if (auto bar = std::dynamic_pointer_cast<UITabBar>(view)) {
        return bar->items() && part < bar->items()->size() ? (*bar->items())[part]->title().value_or("") : "?";
    }
    if (std::dynamic_pointer_cast<UINavigationBar>(view)) return "< Back";
    if (std::dynamic_pointer_cast<UIDatePicker>(view)) {
        static const char* const wheels[] = {"[month]", "[day]", "[year]"};
        return part < 3 ? wheels[part] : "?";
    }
    if (std::dynamic_pointer_cast<UIPageViewController>(controller)) return "[pages]";
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        if (auto title = button->currentTitle(); title && !title->empty()) return *title;
        return "[" + button->currentImage().value_or("button") + "]";
    }
    if (auto field = std::dynamic_pointer_cast<UITextField>(view)) {
        if (auto placeholder = field->placeholder(); placeholder && !placeholder->empty()) return *placeholder;
        const auto caption = captionOver(*field);
        return caption.empty() ? "[field]" : caption;
    }
    if (std::dynamic_pointer_cast<UISlider>(view)) return "[slider]";
    if (std::dynamic_pointer_cast<UITextView>(view)) return "[text]";
    if (view->canBecomeFocused()) return "[page]";  // the web views, which this layer cannot name
    return "?";
}

// The front screen's focus stops in the order Tab visits them.
inline std::vector<std::string> focusOrder() {
    std::vector<std::string> names;
    for (const auto& item : uikit::UIFocus::order()) names.push_back(focusName(item));
    return names;
}

}  // namespace testsupport
