#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIResponder.h"

namespace uikit {

class NSLayoutConstraint;
class UIGestureRecognizer;
class UIViewController;
class UIWindow;

// A rectangle of the screen in a tree of views. Subviews are held strongly, in back-to-front
// order; the superview weakly. Frames are in the superview's points; bounds start at (0, 0).
// The background colour is the layer's.
//
// A view that is the root view of a view controller tells that controller when it comes on or
// goes off screen (into or out of a visible window), so a controller shown by adding its view
// gets its appearance callbacks.
class UIView : public UIResponder {
  public:
    // Options of animated transitions; the model keeps them for the presenter and only times the
    // transition.
    enum AnimationOptions : unsigned {
        curveEaseInOut = 0,
        curveEaseIn = 1u << 16,
        curveEaseOut = 2u << 16,
        curveLinear = 3u << 16,
        transitionNone = 0,
        transitionFlipFromLeft = 1u << 20,
        transitionFlipFromRight = 2u << 20,
        transitionCurlUp = 3u << 20,
        transitionCurlDown = 4u << 20,
        transitionCrossDissolve = 5u << 20,
        transitionFlipFromTop = 6u << 20,
        transitionFlipFromBottom = 7u << 20,
    };

    // How a view follows its superview's size changes (the platform's raw bits). Each flexible
    // part of an axis takes a share of the change in proportion to its current length (equal
    // shares when all are zero); without a flexible part the view keeps its distance to the top
    // left.
    enum Autoresizing : unsigned {
        autoresizingNone = 0,
        flexibleLeftMargin = 1u << 0,
        flexibleWidth = 1u << 1,
        flexibleRightMargin = 1u << 2,
        flexibleTopMargin = 1u << 3,
        flexibleHeight = 1u << 4,
        flexibleBottomMargin = 1u << 5,
    };

    explicit UIView(CGRect frame = {});
    static std::shared_ptr<UIView> make(CGRect frame = {}) { return std::make_shared<UIView>(frame); }

    // Tree. Adding a view first takes it from its old superview; adding one of this view's
    // ancestors throws std::invalid_argument.
    void addSubview(std::shared_ptr<UIView> view);
    // Index 0 is the back; an index past the end puts the view in front.
    void insertSubview(std::shared_ptr<UIView> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<UIView> view, const UIView& sibling);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    // The window this view is in, if any.
    std::shared_ptr<UIWindow> window() const;
    // True for the view itself and for every view under it.
    bool isDescendant(const UIView& ancestor) const;
    // This view when it carries `tag`, else the first match depth-first through the subviews.
    std::shared_ptr<UIView> viewWithTag(int tag);

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    CGRect bounds() const { return {0, 0, frame_.size.width, frame_.size.height}; }
    // Where the subviews' coordinates start inside this view: the point of them shown at its top
    // left (a scroll view's offset; the origin for any other view).
    virtual CGPoint contentOrigin() const { return {}; }
    CGPoint center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(CGPoint center);

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask);
    // Whether a size change of this view resizes its subviews by their masks (default true).
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    std::optional<UIColor> backgroundColor() const;
    void setBackgroundColor(std::optional<UIColor> color);
    int tag() const { return tag_; }
    void setTag(int tag);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    std::shared_ptr<CALayer> layer() const;

    void addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
        return recognizers_;
    }

    // Constraints are kept (and owned) by the view; the model does no automatic layout.
    void addConstraint(std::shared_ptr<NSLayoutConstraint> constraint);
    void removeConstraint(const NSLayoutConstraint& constraint);
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }

    // Makes the focused text input in this view's tree (this view included) give up the focus;
    // `force` overrides a field that would refuse. True when nothing in the tree stays focused.
    bool endEditing(bool force);

    // The view controller whose root view this is, if any.
    std::shared_ptr<UIViewController> viewController() const { return controller_.lock(); }

    // Layout passes: a frame change of a controller's root view asks for one on the next main-queue
    // turn; layoutIfNeeded runs a pending one now. A pass calls layoutSubviews and then the
    // controller's viewDidLayoutSubviews.
    void setNeedsLayout();
    void layoutIfNeeded();

    // Whether the view is in a window that is shown.
    bool isOnScreen() const;

    // What a screen reader is told about the view where its text and kind do not say it: a label
    // for a view that shows only a picture (a rating button's numbered circle), and traits that say
    // which kind of control a custom button is and whether it is chosen when only its picture
    // shows that; and the value of a control that has one, as a person reads it (a slider's
    // "$26,000"). Announced as "accessibilityLabel", "accessibilityTraits" and "accessibilityValue".
    enum AccessibilityTraits : unsigned {
        accessibilityNone = 0,
        accessibilityButton = 1u << 0,
        accessibilityImage = 1u << 2,
        accessibilitySelected = 1u << 3,
        accessibilityNotEnabled = 1u << 8,
        accessibilityHeader = 1u << 16,
        // A box that is checked or not (checked while selected).
        accessibilityToggleButton = 1u << 17,
        // One choice of several that exclude each other (chosen while selected). The phone has no
        // trait of its own for it; a desktop screen reader names it a radio button.
        accessibilityRadioButton = 1u << 18,
    };
    const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> label);
    unsigned accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(unsigned traits);
    const std::optional<std::string>& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::optional<std::string> value);
    // Adds or takes away the selected trait, keeping the others.
    void setAccessibilitySelected(bool selected);
    // What a screen reader says after the view's name and value, where the screen explains the
    // control in a text of its own (what an amount field's line covers). Announced as
    // "accessibilityHint".
    const std::optional<std::string>& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::optional<std::string> hint);

    // Whether the keyboard's focus can rest on this view (a control, an editable text, a web page).
    // Plain views pass it on to their subviews.
    virtual bool canBecomeFocused() const { return false; }

  protected:
    virtual void layoutSubviews() {}

  private:
    friend class UIViewController;
    // Tells the controllers whose root views lie in `view`'s tree (the outermost ones; each passes
    // it on to its children) that the tree came on or went off screen.
    static void announceScreenChange(UIView& view, bool onScreen);
    void attach(std::shared_ptr<UIView> view, std::size_t index);
    // Applies this view's autoresizing mask after its superview changed from `oldSize`.
    void resizeWithOldSuperviewSize(CGSize oldSize);

    CGRect frame_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    int tag_ = 0;
    unsigned autoresizingMask_ = autoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = false;
    std::shared_ptr<CALayer> layer_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::weak_ptr<UIViewController> controller_;
    std::optional<std::string> accessibilityLabel_;
    unsigned accessibilityTraits_ = accessibilityNone;
    std::optional<std::string> accessibilityValue_;
    std::optional<std::string> accessibilityHint_;
};

}  // namespace uikit
