#pragma once

#include "platform/uikit/UIViewController.h"

// Installs a tap recogniser on `controller`'s root view that ends editing there (dismissKeyboard).
// The recogniser does not cancel touches, so the tap still reaches the control under it. Each call
// adds one more recogniser; every one of them ends editing on a tap, which is harmless.
void hideKeyboardWhenTappedAround(uikit::UIViewController& controller);

// Makes any text input in `controller`'s root view give up the keyboard, even one that would refuse.
void dismissKeyboard(uikit::UIViewController& controller);
