/*
 * Keeps the tree of views in step with its layers, gesture recognizers and controllers, and
 * reports changes by name through didChange. Adding or moving a view goes through insertSubview
 * and attach, which compare whether it was on screen before and after and tell the controllers
 * below only when that differs. A new size in setFrame goes down the tree through the autoresizing
 * masks, one level per setFrame call. Layout requests are merged by a flag and run on the main
 * queue. Code that links a view to another object takes shared_from_this, so such a view must
 * already be owned by a shared_ptr.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {

// The walk stops at the first view with a controller, because that controller forwards the change
// to its children in beginAppearance.
void UIView::announceScreenChange(UIView& view, bool onScreen) {
    if (auto controller = view.viewController()) {
        controller->viewDidMoveOnScreen(onScreen);
        return;
    }
    // A copy, since the callbacks may add or remove subviews while the loop runs.
    const auto subviews = view.subviews();
    for (const auto& sub : subviews) announceScreenChange(*sub, onScreen);
}

UIView::UIView(CGRect frame) : frame_(frame), layer_(std::make_shared<CALayer>()) {
    layer_->frame_ = frame;
}

// The layer's link back to its view is made on first use. A view without a shared owner gets its
// layer unlinked, and the next call tries again.
std::shared_ptr<CALayer> UIView::layer() const {
    if (layer_->view_.expired()) {
        // Set here rather than in the constructor, where no shared owner exists yet.
        auto self = std::const_pointer_cast<ModelObject>(weak_from_this().lock());
        if (self) layer_->view_ = std::static_pointer_cast<UIView>(self);
    }
    return layer_;
}

void UIView::addSubview(std::shared_ptr<UIView> view) {
    insertSubview(std::move(view), subviews_.size());
}

void UIView::insertSubview(std::shared_ptr<UIView> view, std::size_t index) {
    if (!view) return;
    // True when the new view is this one or one of its ancestors; linking it would close a ring of
    // strong references.
    if (isDescendant(*view))
        throw std::invalid_argument("a view cannot be added to itself or to one of its subviews");
    // Read before the view leaves its old place. A move between two places that are both on screen
    // gives true twice, so no controller is told of it.
    const bool wasOnScreen = view->isOnScreen();
    if (auto old = view->superview()) {
        auto& list = old->subviews_;
        const auto it = std::find(list.begin(), list.end(), view);
        if (it != list.end()) {
            // Erasing an earlier sibling shifts the slots down. With A, B, C, moving A to index 2
            // means the slot before C; once A is gone that slot is 1, giving B, A, C.
            if (old.get() == this && static_cast<std::size_t>(it - list.begin()) < index) --index;
            list.erase(it);
        }
        // For a move within the same parent, the notice sent by attach is enough.
        if (old.get() != this) old->didChange("subviews");
    }
    attach(view, index);
    const bool onScreen = view->isOnScreen();
    if (wasOnScreen != onScreen) announceScreenChange(*view, onScreen);
}

void UIView::attach(std::shared_ptr<UIView> view, std::size_t index) {
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    // Both directions of the link are in place before didChange, so an observer sees a consistent
    // tree.
    view->superview_ = std::static_pointer_cast<UIView>(shared_from_this());
    didChange("subviews");
}

void UIView::insertSubviewAbove(std::shared_ptr<UIView> view, const UIView& sibling) {
    const auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &sibling; });
    // A sibling that is not found puts the view in front. The index counts the list as it is now;
    // insertSubview corrects it when the view itself sits below the sibling.
    const std::size_t index =
        (it == subviews_.end()) ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    insertSubview(std::move(view), index);
}

void UIView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // Must be read before the unlinking, since window() walks up through superview_.
    const bool wasOnScreen = isOnScreen();
    auto self =
        std::static_pointer_cast<UIView>(shared_from_this());  // the superview held the last reference
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_.reset();
    parent->didChange("subviews");
    if (wasOnScreen) announceScreenChange(*this, false);
}

// The walk starts at the view itself, so a window is its own window. A view with no shared owner
// yet has none.
std::shared_ptr<UIWindow> UIView::window() const {
    auto self = std::const_pointer_cast<ModelObject>(weak_from_this().lock());
    for (auto v = std::static_pointer_cast<UIView>(self); v; v = v->superview()) {
        if (auto w = std::dynamic_pointer_cast<UIWindow>(v)) return w;
    }
    return nullptr;
}

// Only the window's hidden flag counts; a hidden view between this one and the window makes no
// difference.
bool UIView::isOnScreen() const {
    auto w = window();
    return w && !w->isHidden();
}

bool UIView::isDescendant(const UIView& ancestor) const {
    for (const UIView* v = this; v;) {
        if (v == &ancestor) return true;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

// Tags start at 0, so a search for 0 returns this view unless it was given another tag.
std::shared_ptr<UIView> UIView::viewWithTag(int tag) {
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (const auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

namespace {

// One axis of the autoresizing rule: the new origin and length of a view whose superview's length
// changed by `delta`.
std::pair<double, double> resizeAxis(double origin, double length, double superLength, double delta,
                                     bool flexibleBefore, bool flexibleLength, bool flexibleAfter) {
    // Example: origin 20, length 60 in a superview of 100 that grows by 50, with length and far
    // margin flexible. The far margin is 20, the total 80, so the length takes 50 * 60 / 80 = 37.5
    // and becomes 97.5 while the origin stays 20.
    const double after = superLength - origin - length;
    const double parts[3] = {flexibleBefore ? origin : 0, flexibleLength ? length : 0, flexibleAfter ? after : 0};
    const bool flexible[3] = {flexibleBefore, flexibleLength, flexibleAfter};
    const int count = int(flexibleBefore) + int(flexibleLength) + int(flexibleAfter);
    if (count == 0) return {origin, length};
    const double total = parts[0] + parts[1] + parts[2];
    double share[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) share[i] = total > 0 ? delta * parts[i] / total : delta / count;
    }
    // The far margin's share is not returned: it is what the new superview length leaves over.
    // Shrinking stops at length 0.
    return {origin + share[0], std::max(0.0, length + share[1])};
}

}  // namespace

void UIView::setFrame(CGRect frame) {
    if (frame_ == frame) return;
    const bool resized = !(frame_.size == frame.size);
    const CGSize oldSize = frame_.size;
    // Stored before the subviews are resized, because they read the new size from here.
    frame_ = frame;
    layer()->setFrame(frame);
    didChange("frame");
    if (resized && autoresizesSubviews_) {
        const auto subviews = subviews_;
        for (const auto& sub : subviews) sub->resizeWithOldSuperviewSize(oldSize);
    }
    // Only the root view of a controller asks for a layout pass; other views just resize their
    // subviews.
    if (resized && !controller_.expired()) setNeedsLayout();
}

void UIView::resizeWithOldSuperviewSize(CGSize oldSize) {
    if (autoresizingMask_ == autoresizingNone) return;
    auto parent = superview();
    if (!parent) return;
    const CGSize newSize = parent->frame_.size;
    const unsigned m = autoresizingMask_;
    // The two axes are worked out independently, each from its own three mask bits.
    const auto [x, width] = resizeAxis(frame_.origin.x, frame_.size.width, oldSize.width,
                                       newSize.width - oldSize.width, m & flexibleLeftMargin,
                                       m & flexibleWidth, m & flexibleRightMargin);
    const auto [y, height] = resizeAxis(frame_.origin.y, frame_.size.height, oldSize.height,
                                        newSize.height - oldSize.height, m & flexibleTopMargin,
                                        m & flexibleHeight, m & flexibleBottomMargin);
    setFrame({x, y, width, height});
}

void UIView::setAutoresizingMask(unsigned mask) {
    if (autoresizingMask_ == mask) return;
    autoresizingMask_ = mask;
    didChange("autoresizingMask");
}

void UIView::setAutoresizesSubviews(bool autoresizes) {
    if (autoresizesSubviews_ == autoresizes) return;
    autoresizesSubviews_ = autoresizes;
    didChange("autoresizesSubviews");
}

void UIView::setCenter(CGPoint center) {
    // The size stays the same, so subviews are not resized. A 20 by 10 view centred on (50, 40)
    // gets the origin (40, 35).
    setFrame({center.x - frame_.size.width / 2, center.y - frame_.size.height / 2, frame_.size.width,
              frame_.size.height});
}

void UIView::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    didChange("hidden");
}

void UIView::setAlpha(double alpha) {
    // Clamped before the comparison, so setting 1.5 on an opaque view counts as no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    didChange("alpha");
}

std::optional<UIColor> UIView::backgroundColor() const {
    return layer_->backgroundColor();
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    if (layer_->backgroundColor() == color) return;
    // Goes through layer() rather than layer_, so the layer knows its view before it changes.
    layer()->setBackgroundColor(color);
    didChange("backgroundColor");
}

void UIView::setAccessibilityLabel(std::optional<std::string> label) {
    if (accessibilityLabel_ == label) return;
    accessibilityLabel_ = std::move(label);
    didChange("accessibilityLabel");
}

void UIView::setAccessibilityTraits(unsigned traits) {
    if (accessibilityTraits_ == traits) return;
    accessibilityTraits_ = traits;
    didChange("accessibilityTraits");
}

void UIView::setAccessibilityValue(std::optional<std::string> value) {
    if (accessibilityValue_ == value) return;
    accessibilityValue_ = std::move(value);
    didChange("accessibilityValue");
}

void UIView::setAccessibilityHint(std::optional<std::string> hint) {
    if (accessibilityHint_ == hint) return;
    accessibilityHint_ = std::move(hint);
    didChange("accessibilityHint");
}

void UIView::setAccessibilitySelected(bool selected) {
    setAccessibilityTraits(selected ? accessibilityTraits_ | accessibilitySelected
                                    : accessibilityTraits_ & ~unsigned(accessibilitySelected));
}

void UIView::setTag(int tag) {
    if (tag_ == tag) return;
    tag_ = tag;
    didChange("tag");
}

void UIView::setUserInteractionEnabled(bool enabled) {
    if (userInteractionEnabled_ == enabled) return;
    userInteractionEnabled_ = enabled;
    didChange("userInteractionEnabled");
}

void UIView::addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves its old view first. Adding it again
    // to the same view does nothing.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(*recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->view_ = std::static_pointer_cast<UIView>(shared_from_this());
    recognizers_.push_back(std::move(recognizer));
    didChange("gestureRecognizers");
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer& recognizer) {
    const auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                                 [&](const auto& r) { return r.get() == &recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    // Erasing may destroy the recognizer, so its view link is cleared before this.
    recognizers_.erase(it);
    didChange("gestureRecognizers");
}

void UIView::addConstraint(std::shared_ptr<NSLayoutConstraint> constraint) {
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end())
        return;
    constraints_.push_back(std::move(constraint));
    didChange("constraints");
}

void UIView::removeConstraint(const NSLayoutConstraint& constraint) {
    const auto it = std::find_if(constraints_.begin(), constraints_.end(),
                                 [&](const auto& c) { return c.get() == &constraint; });
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    didChange("constraints");
}

// Focus outside this tree, or held by a responder that is no view, already counts as success.
bool UIView::endEditing(bool force) {
    auto focused = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    if (!focused || !focused->isDescendant(*this)) return true;
    return focused->resignFirstResponder(force);
}

void UIView::setNeedsLayout() {
    if (needsLayout_) return;
    needsLayout_ = true;
    // Held weakly, so a waiting pass does not keep the view alive. If layoutIfNeeded runs earlier,
    // the posted task finds the flag cleared and does nothing.
    std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(shared_from_this());
    dispatch::postToMain([weak] {
        if (auto view = weak.lock()) view->layoutIfNeeded();
    });
}

void UIView::layoutIfNeeded() {
    if (!needsLayout_) return;
    // Cleared before the pass, so a request made during layoutSubviews posts a new one instead of
    // being lost.
    needsLayout_ = false;
    layoutSubviews();
    if (auto controller = viewController()) controller->viewDidLayoutSubviews();
}

}  // namespace uikit
