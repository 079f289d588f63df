#pragma once

#include <functional>

#include "platform/uikit/UIViewController.h"

// Takes down the progress alert a budget screen presents before it reacts to an outcome.
class AlertDismissal {
  public:
    AlertDismissal() = delete;

    // Dismisses, animated, what `screen` presents and runs `then` once it is gone. When the screen
    // presents nothing, only `then` runs, on the next main-queue turn: the screen itself is never
    // dismissed by mistake.
    static void dismissThen(uikit::UIViewController& screen, std::function<void()> then);
};
