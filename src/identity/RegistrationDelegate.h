#pragma once

#include <string>

// How the sign-up of a new person ended, for the phone-verification screen. Calls arrive on the
// user-pool client's worker thread; the screen moves to the main queue before touching its views.
// Every call ends the screen's progress alert.
class RegistrationDelegate {
  public:
    virtual ~RegistrationDelegate() = default;

    // The pool already holds this person, signed up earlier and never confirmed: a new code can be
    // asked for on the code screen.
    virtual void handleAlreadyRegisteredUnConfirmedUser() = 0;
    // The sign-up failed; both texts are meant for the person.
    virtual void handleRegistrationError(const std::string& title, const std::string& message) = 0;
    // Signed up; the new user still needs its confirmation code.
    virtual void handleUnConfirmedUser() = 0;
    // Signed up, and the pool reports the new user as confirmed already.
    virtual void handleConfirmedUser() = 0;
};
