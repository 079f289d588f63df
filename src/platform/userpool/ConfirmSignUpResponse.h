#pragma once

namespace userpool {

// The pool's answer to a confirmed sign-up carries nothing.
struct ConfirmSignUpResponse {};

}  // namespace userpool
