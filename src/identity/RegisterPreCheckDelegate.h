#pragma once

// The backend's answer to the eligibility pre-check, delivered on the main queue.
class RegisterPreCheckDelegate {
  public:
    virtual ~RegisterPreCheckDelegate() = default;

    // The backend accepted the person (HTTP 200).
    virtual void handleRegistrationPreCheck() = 0;
    // Any other answer, or none at all (the request could not be sent or failed on the way).
    virtual void handleRegistrationPreCheckError() = 0;
};
