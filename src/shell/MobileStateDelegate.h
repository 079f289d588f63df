#pragma once

// The mobile-state service's result channel. Called on the main thread.
class MobileStateDelegate {
  public:
    virtual ~MobileStateDelegate() = default;

    // A destination has been chosen; read it with MobileStateService::getNavigationController().
    virtual void handleMobileState() = 0;

    // The mobile state could not be had (no answer, an error status, or an answer without a usable
    // survey). The service has cleared its destination, so getNavigationController() gives the
    // empty text. By default this goes the way of handleMobileState(): a receiver that routes by
    // the destination finds none and falls back (the root container refuses the empty identifier),
    // instead of sending a user who may still owe the onboarding survey to the home screen.
    virtual void handleMobileStateError() { handleMobileState(); }
};
