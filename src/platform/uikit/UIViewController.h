#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIView.h"

namespace uikit {

class UIControl;
class UINavigationController;
class UIPopoverPresentationController;
class UIStoryboard;
class UIStoryboardSegue;
class UIWindow;

enum class UIModalPresentationStyle {
    fullScreen,      // covers the presenting screen, which disappears
    overFullScreen,  // shown over the presenting screen, which stays (alerts, share sheets)
    popover,
};

// A screen: a lazily loaded root view plus its life cycle.
//
// Life cycle. `view()` loads the view on first access: loadView, then the storyboard's embed
// segues of this scene (prepare(for:sender:) runs for each before the child loads), then
// viewDidLoad, exactly once. The four appearance callbacks run whenever the screen comes on or
// goes off screen: pushed or popped, presented or dismissed, switched in or out by a container,
// covered or uncovered by a push or a full-screen presentation, shown in or removed from a visible
// window. A container passes them on to the children whose views lie in its view. Each "will"
// callback runs when the change starts and its "did" partner when it ends.
//
// Time. Animated push, pop, present and dismiss take kTransitionDuration on the main queue's
// clock; container transitions take the duration they are given; a change without animation ends
// on the next main-queue turn. A completion always runs, when its change ends. Starting another
// change on the same controller while one is running first ends the running one at once (its
// callbacks and completion run, with finished = false), so callbacks always come in pairs and no
// completion is lost.
class UIViewController : public UIResponder {
  public:
    enum class AppearanceState { disappeared, appearing, appeared, disappearing };
    static constexpr double kTransitionDuration = 0.3;

    UIViewController() = default;
    ~UIViewController() override;

    // ---- View
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // For loadView overrides: installs the root view.
    void setView(std::shared_ptr<UIView> view);

    // ---- Life cycle, for subclasses
    // Default: a plain view filling the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // After every layout pass of the root view: at each appearance and after the root view resized.
    virtual void viewDidLayoutSubviews() {}
    virtual void willMove(const std::shared_ptr<UIViewController>& parent) {}
    virtual void didMove(const std::shared_ptr<UIViewController>& parent) {}

    AppearanceState appearanceState() const { return appearance_; }
    // For custom containers: start and end an appearance change by hand.
    void beginAppearanceTransition(bool isAppearing, bool animated) {
        beginAppearance(isAppearing, animated);
    }
    void endAppearanceTransition() { endAppearance(generation_); }

    // ---- Identity
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& restorationIdentifier() const { return restorationIdentifier_; }
    void setRestorationIdentifier(std::optional<std::string> identifier);
    // The storyboard this controller was created from, and the scene's identifier there.
    std::shared_ptr<UIStoryboard> storyboard() const { return storyboard_; }
    const std::optional<std::string>& sceneIdentifier() const { return sceneIdentifier_; }

    // ---- Containment
    std::shared_ptr<UIViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    // Sends the child willMove(this) and adds it, taking it from an earlier parent first. The
    // container places the child's view itself.
    void addChild(std::shared_ptr<UIViewController> child);
    // Takes this controller from its parent and sends it didMove(nullptr). Its view stays where it is.
    void removeFromParent();
    // The nearest navigation controller above this one.
    std::shared_ptr<UINavigationController> navigationController() const;
    // Replaces child `from`'s view by child `to`'s view (in from's superview) over `duration`
    // seconds: the appearance callbacks start now (when this controller is shown), `animations`
    // runs now, and after `duration` from's view leaves, the "did" callbacks run and `completion`
    // gets whether the whole duration passed. Both must be children of this controller, else
    // std::invalid_argument.
    void transition(const std::shared_ptr<UIViewController>& from,
                    const std::shared_ptr<UIViewController>& to, double duration, unsigned options,
                    std::function<void()> animations, std::function<void(bool finished)> completion);

    // ---- Animated changes, for the presenter: each animated push, pop, present, dismiss and
    // container transition is announced as "transition" on the controller that runs it, with its
    // kind, its duration on the clock and the views that leave and come.
    struct Transition {
        enum class Kind { crossDissolve, push, pop, present, dismiss, other };
        Kind kind = Kind::other;
        double duration = 0;
        std::weak_ptr<UIView> from;
        std::weak_ptr<UIView> to;
    };
    const std::optional<Transition>& lastTransition() const { return transition_; }

    // The escape gesture (the Escape key) reached this screen: a screen that can be closed or left
    // does so and answers true; by default a screen does nothing.
    virtual bool accessibilityPerformEscape() { return false; }

    // ---- Presentation
    // The frame a presented controller's view takes in its window (the whole window by default).
    virtual CGRect presentedFrame(CGRect windowBounds) { return windowBounds; }
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalStyle_ = style; }
    // Shows `controller` over this screen's window. A controller that already presents another
    // refuses (as the platform does, with a console warning) and does not run the completion.
    // Presenting a controller that is already presented or has a parent throws std::invalid_argument.
    void present(std::shared_ptr<UIViewController> controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this controller presents; when it presents nothing, dismisses the presented
    // controller it is (or lies in). When there is nothing to dismiss only `completion` runs, on the
    // next main-queue turn.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    // The controller that presented this one or, for a controller inside a presented one, the one
    // that presented that.
    std::shared_ptr<UIViewController> presentingViewController() const;
    // Present only with the popover style.
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();

    // ---- Segues
    // Performs the storyboard segue `identifier` from this scene: creates the destination, calls
    // prepare(segue, sender), then pushes (show; presented when there is no navigation controller)
    // or presents (modal). An identifier the storyboard does not define from this scene throws
    // std::invalid_argument naming it.
    void performSegue(const std::string& identifier, ModelObject* sender);
    virtual void prepare(UIStoryboardSegue& segue, ModelObject* sender) {}
    // Asked before a segue that a control triggers (connectSegue), not before performSegue.
    virtual bool shouldPerformSegue(const std::string& identifier, ModelObject* sender) { return true; }
    // Storyboard wiring: a touch-up-inside on `control` triggers segue `identifier`.
    void connectSegue(UIControl& control, std::string identifier);

  protected:
    // One running change on this controller (a container change, a presentation or dismissal).
    // finish(true) runs after `duration` on the clock (next turn for 0), or finish(false) at once
    // when finishPendingTransition() is called first.
    void scheduleTransition(double duration, std::function<void(bool finished)> finish);
    void finishPendingTransition();
    void announceTransition(Transition transition);
    bool isShown() const {
        return appearance_ == AppearanceState::appeared || appearance_ == AppearanceState::appearing;
    }
    // For containers: start an appearance change of `controller` and the children shown in its
    // view, answering a token (0 when nothing changed); end the change the token started (nothing
    // when another change has started since).
    static std::uint64_t beginAppearanceOf(UIViewController& controller, bool appearing, bool animated) {
        return controller.beginAppearance(appearing, animated);
    }
    static void endAppearanceOf(UIViewController& controller, std::uint64_t token) {
        controller.endAppearance(token);
    }

  private:
    std::uint64_t beginAppearance(bool appearing, bool animated);
    void endAppearance(std::uint64_t token);

    friend class UIView;
    friend class UIStoryboard;
    friend class UIWindow;
    struct Pending;
    struct Covered {
        std::weak_ptr<UIViewController> layer;
        std::weak_ptr<UIView> window;
        std::size_t index = 0;
    };

    // The outermost controller of the containment tree this one lies in.
    std::shared_ptr<UIViewController> containmentRoot();
    void dismissPresented(bool animated, std::function<void()> completion);
    void performEmbedSegues();
    // The root view came on or went off screen outside any container change.
    void viewDidMoveOnScreen(bool onScreen);

    std::shared_ptr<UIView> view_;
    bool loading_ = false;
    std::optional<std::string> title_;
    std::optional<std::string> restorationIdentifier_;
    std::shared_ptr<UIStoryboard> storyboard_;
    std::optional<std::string> sceneIdentifier_;

    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;

    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::fullScreen;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    Covered covered_;
    std::shared_ptr<UIPopoverPresentationController> popover_;

    std::optional<Transition> transition_;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    std::uint64_t generation_ = 0;
    std::vector<std::pair<std::weak_ptr<UIViewController>, std::uint64_t>> forwarded_;

    // Held by the queued task alone, so a change whose task never runs cannot keep controllers alive.
    std::weak_ptr<Pending> pending_;
};

}  // namespace uikit
