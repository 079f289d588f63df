#include "platform/uikit/Toast.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace uikit {

Toast::Toast(CGRect frame, double duration, Completion completion)
    : UILabel(frame), duration_(duration), completion_(std::move(completion)) {}

std::shared_ptr<Toast> Toast::show(const std::shared_ptr<UIView>& view, std::string message, double duration,
                                   Completion completion) {
    const CGRect bounds = view ? view->bounds() : CGRect{};
    const double width = std::max(0.0, bounds.width() - 40);
    // A line of text takes about 1.2 times the font's size; the box ends where it always did, clear
    // of a tab bar, and grows upwards.
    const double height = 2 * kTextInsetVertical + kMaxLines * std::ceil(kFontSize * 1.2);
    auto toast = std::make_shared<Toast>(CGRect{20, std::max(0.0, bounds.height() - 80 - height), width, height},
                                         duration, std::move(completion));
    toast->setFont(UIFont::systemFont(kFontSize));
    toast->setNumberOfLines(kMaxLines);
    toast->setTextAlignment(NSTextAlignment::center);
    toast->setTextColor(UIColor::white());
    toast->setText(std::move(message));
    toast->setBackgroundColor(UIColor::black().withAlphaComponent(0.8));
    toast->layer()->setCornerRadius(10);
    toast->setUserInteractionEnabled(true);
    std::weak_ptr<Toast> weak = toast;
    toast->addGestureRecognizer(UITapGestureRecognizer::make(weak, [weak](UIGestureRecognizer&) {
        if (auto t = weak.lock()) t->finish(true);
    }));
    if (view) view->addSubview(toast);
    // The main queue keeps the toast until its time is up.
    dispatch::postToMainAfter(duration, [toast] { toast->finish(false); });
    return toast;
}

void Toast::finish(bool tapped) {
    if (done_) return;
    done_ = true;
    auto self = std::static_pointer_cast<Toast>(shared_from_this());
    removeFromSuperview();
    didChange("showing");
    if (auto completion = std::move(completion_)) completion(tapped);
}

}  // namespace uikit
