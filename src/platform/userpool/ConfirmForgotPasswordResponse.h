#pragma once

namespace userpool {

// The pool's answer to a confirmed password reset carries nothing.
struct ConfirmForgotPasswordResponse {};

}  // namespace userpool
