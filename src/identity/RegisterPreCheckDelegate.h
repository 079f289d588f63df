#pragma once

// The backend's answer to the eligibility pre-check, delivered on the main queue.
class RegisterPreCheckDelegate {
  public:
    virtual ~RegisterPreCheckDelegate() = default;

    // The backend accepted the person (HTTP 200).
    virtual void handleRegistrationPreCheck() = 0;
    // The backend answered with any other status: it did not accept the person.
    virtual void handleRegistrationPreCheckError() = 0;
    // No answer at all (no network, the backend down): nothing is known of the person. A screen
    // that tells the person so overrides it; the default takes it as a refusal.
    virtual void handleRegistrationPreCheckUnreachable() { handleRegistrationPreCheckError(); }
};
