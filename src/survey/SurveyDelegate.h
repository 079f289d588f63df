#pragma once

// The outcome channel of the survey service: one call per request, on the main queue.
class SurveyDelegate {
  public:
    virtual ~SurveyDelegate() = default;

    // The backend took the answers (status 200); the cached mobile state is already gone.
    virtual void handleSurveySubmission() = 0;
    // Anything else: another status, no answer at all, or nothing that could be sent. The held
    // answers are unchanged, ready to be kept for a later re-send.
    virtual void handleSurveySubmissionError() = 0;
};
