#pragma once

#include <string>

// Why the terms did not come: the backend could not be reached at all (no answer), or it answered
// with something that is not the terms (an error status, a body that is not UTF-8 text).
enum class TermsFailure { unreachable, refused };

// Receives the terms of service text, an HTML document, on the main thread.
class TermsDelegate {
  public:
    virtual ~TermsDelegate() = default;
    virtual void handleTermsResponse(const std::string& response) = 0;
    // The request for the text ended without it; nothing is kept, so the next getCurrentTerms()
    // asks the backend again. A delegate that shows no progress may leave this out.
    virtual void handleTermsFailure(TermsFailure /*failure*/) {}
};
