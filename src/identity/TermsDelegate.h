#pragma once

#include <string>

// Receives the terms of service text, an HTML document, on the main thread.
class TermsDelegate {
  public:
    virtual ~TermsDelegate() = default;
    virtual void handleTermsResponse(const std::string& response) = 0;
};
