#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIView.h"

// The controls the screens build in code, standing in for storyboard objects, and the wiring of a
// control's events to an action of the screen that owns it.
//
// The screen is held weakly by the wiring: its own view tree owns the control, and a strong
// reference back would keep both alive. An event that arrives after the screen is gone does nothing.
class ScreenControls {
  public:
    // The colour a system button's title is drawn in; a custom button that stands for one (a
    // screen's Next) takes it too.
    static constexpr uikit::UIColor kTint{0.0, 0.4, 0.8};

    // A system button with `frame` and `title`, added to `parent`, with no action yet.
    static std::shared_ptr<uikit::UIButton> addSystemButton(uikit::UIView& parent, uikit::CGRect frame,
                                                            std::string title);

    // The same, with touch-up-inside sent to `action` of `screen`.
    template <class Screen, class Action>
    static std::shared_ptr<uikit::UIButton> addSystemButton(uikit::UIView& parent, uikit::CGRect frame,
                                                            std::string title,
                                                            const std::shared_ptr<Screen>& screen,
                                                            Action action) {
        auto button = addSystemButton(parent, frame, std::move(title));
        connect(*button, uikit::UIControl::touchUpInside, screen, action);
        return button;
    }

    // The Escape key's way back on a screen: presses `button` as a tap would when it is there to be
    // pressed (in a window, shown with everything above it, enabled). False when it is not.
    static bool pressForEscape(const std::shared_ptr<uikit::UIButton>& button);

    // Sends `events` of `control` to `action` of `screen`, with the control as the sender.
    template <class Screen, class Owner>
    static void connect(uikit::UIControl& control, unsigned events, const std::shared_ptr<Screen>& screen,
                        void (Owner::*action)(uikit::ModelObject*)) {
        std::weak_ptr<Screen> weakScreen = screen;
        control.addTarget(
            weakScreen,
            [weakScreen, action](uikit::UIControl& sender) {
                if (auto self = weakScreen.lock()) (self.get()->*action)(&sender);
            },
            events);
    }

    // Sends `events` of `control` to an action of `screen` that takes no sender.
    template <class Screen, class Owner>
    static void connect(uikit::UIControl& control, unsigned events, const std::shared_ptr<Screen>& screen,
                        void (Owner::*action)()) {
        std::weak_ptr<Screen> weakScreen = screen;
        control.addTarget(
            weakScreen,
            [weakScreen, action](uikit::UIControl&) {
                if (auto self = weakScreen.lock()) (self.get()->*action)();
            },
            events);
    }
};
