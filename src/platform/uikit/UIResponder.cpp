/*
 * Tracks the focused responder in one process-wide weak pointer, so a destroyed responder loses
 * the focus without any call. Taking the focus makes the holder resign first and stores the new
 * one only if it agreed; giving it up clears the pointer only for the holder.
 */
#include "platform/uikit/UIResponder.h"

namespace uikit {
namespace {

std::weak_ptr<UIResponder>& focused() {
    static std::weak_ptr<UIResponder> current;
    return current;
}
bool gHandingOver = false;

}  // namespace

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    return takeFirstResponder();
}

bool UIResponder::resignFirstResponder(bool /*force*/) {
    giveUpFirstResponder();
    return true;
}

bool UIResponder::isFirstResponder() const {
    return focused().lock().get() == this;
}

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() {
    return focused().lock();
}

bool UIResponder::takeFirstResponder() {
    auto current = focused().lock();
    // The holder asking again succeeds without resigning or a didChange.
    if (current.get() == this) return true;
    if (current) {
        // Raised only around the resign call, so overrides can tell a hand-over from a plain loss
        // of focus.
        gHandingOver = true;
        const bool resigned = current->resignFirstResponder();
        gHandingOver = false;
        if (!resigned) return false;
    }
    // The resigning responder's callbacks may have handed the focus elsewhere; this request wins.
    auto self = sharedAs<UIResponder>();
    if (!self) return false;
    focused() = self;
    didChange("firstResponder");
    return true;
}

bool UIResponder::isHandingOver() { return gHandingOver; }

void UIResponder::giveUpFirstResponder() {
    if (!isFirstResponder()) return;
    focused().reset();
    didChange("firstResponder");
}

}  // namespace uikit
