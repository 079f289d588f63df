#pragma once

// Input errors the services refuse before making any request.
//
// Thrown by value as the enumerator itself (`throw QuillmoretError::DecodeTokenError;`) and caught
// as `catch (QuillmoretError error)`. It deliberately does not derive from std::exception: it carries
// no text, and catchers tell the cases apart by identity only.
enum class QuillmoretError {
    InvalidPhoneNumberError,
    InvalidUserNameError,
    InvalidPasswordError,
    InvalidDOBError,
    LoginInputValidationError,
    SignInInputValidationError,
    NewUserNameAndPasswordValidationError,
    ForgotPasswordInputValidationError,
    ChangePasswordInputValidationError,
    PasswordDoesNotMatchError,
    UserNotFoundError,
    DecodeTokenError,
};
