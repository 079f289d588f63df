#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIViewController.h"

// The modal "please wait" alert a screen puts up while a service runs a request for it: no
// title, no buttons, the screen's message and a spinning grey indicator. The screen keeps no
// reference to it; it takes it down by dismissing what it presents.
class ProgressAlert {
  public:
    static constexpr uikit::CGRect kSpinnerFrame{10, 5, 50, 50};

    // The alert, with its spinner already animating.
    static std::shared_ptr<uikit::UIAlertController> make(const std::string& message);

    // Builds the alert and presents it from `screen`, animated, with no completion.
    static std::shared_ptr<uikit::UIAlertController> present(uikit::UIViewController& screen,
                                                             const std::string& message);

    // Dismisses, animated, what `screen` presents, then runs `completion` once the alert is gone.
    // When the screen presents nothing (the alert never came up) only `completion` runs, on the
    // next main-queue turn: a screen must never dismiss itself by mistake here.
    static void dismiss(uikit::UIViewController& screen, std::function<void()> completion = {});

    // Dismisses as above, then runs `next` on `screen` once the alert is gone, if the screen still
    // lives then; the alert's dismissal does not keep the screen alive.
    template <class Screen>
    static void dismissThen(Screen& screen, std::function<void(Screen&)> next) {
        std::weak_ptr<Screen> weakScreen = screen.template sharedAs<Screen>();
        dismiss(screen, [weakScreen, next = std::move(next)] {
            if (auto self = weakScreen.lock()) next(*self);
        });
    }

    // Dismisses as above, then performs the segue `identifier` from `screen`, with the screen as
    // the sender, once the alert is gone. A screen that is gone by then goes nowhere.
    static void dismissThenSegue(uikit::UIViewController& screen, std::string identifier);
};
