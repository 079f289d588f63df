#pragma once

#include <memory>

#include "core/HDAPIDelegate.h"
#include "identity/TermsDelegate.h"

// The terms of service text, fetched from the backend once and then kept for the process.
class TermsService {
  public:
    virtual ~TermsService() = default;

    // Held strongly; the last registration wins.
    virtual void registerDelegate(std::shared_ptr<TermsDelegate> delegate) = 0;
    // The backend client the text is fetched through; held strongly, the last registration wins.
    virtual void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) = 0;
    // Hands the text to the registered delegate: at once when it is already known, else once the
    // backend has answered with it; when the backend fails to give it, tells the delegate why.
    virtual void getCurrentTerms() = 0;
};
