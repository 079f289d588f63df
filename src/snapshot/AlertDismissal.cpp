/*
 * Hands `then` to one of two paths: the dismissal's completion, or a main-queue post that an empty
 * callback skips.
 */
#include "snapshot/AlertDismissal.h"

#include <utility>

#include "platform/dispatch/Queue.h"

void AlertDismissal::dismissThen(uikit::UIViewController& screen, std::function<void()> then) {
    if (screen.presentedViewController()) {
        screen.dismiss(true, std::move(then));
        return;
    }
    if (then) dispatch::postToMain(std::move(then));
}
