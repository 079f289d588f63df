/*
 * Gets the terms text through the registered backend client, keeps it in memory and hands it to
 * the registered delegate. A request is answered from response_ when that holds text; otherwise
 * the client's callback enters handleAnswer, which ends in either publishResponse or
 * publishFailure. Client and delegate are looked up when needed, so both should be registered
 * before getCurrentTerms. mutex_ guards the shared fields and is released before the client or the
 * delegate is called.
 */
#include "identity/TermsServiceImpl.h"

#include <unicode/ustring.h>

#include <iostream>
#include <vector>

namespace {

constexpr long kHTTPStatusOK = 200;

// Whether `bytes` are well-formed UTF-8 (an empty text is).
bool isUTF8(const foundation::Data& bytes) {
    if (bytes.empty()) return true;
    // UTF-16 never needs more units than UTF-8 has bytes (a 4-byte sequence becomes 2 units), so
    // the result fits. Ill-formed input makes ICU set an error; pure ASCII fills the buffer
    // exactly and gives a missing-terminator warning, which U_SUCCESS accepts.
    std::vector<UChar> buffer(bytes.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length,
                  reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
    return U_SUCCESS(status);
}

}  // namespace

std::shared_ptr<TermsServiceImpl> TermsServiceImpl::sharedInstance() {
    static auto* instance = new std::shared_ptr<TermsServiceImpl>(new TermsServiceImpl());
    return *instance;
}

void TermsServiceImpl::registerDelegate(std::shared_ptr<TermsDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void TermsServiceImpl::registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) {
    std::lock_guard lock(mutex_);
    apiDelegate_ = std::move(apiDelegate);
}

void TermsServiceImpl::getCurrentTerms() {
    bool known = false;
    std::shared_ptr<HDAPIDelegate> api;
    {
        std::lock_guard lock(mutex_);
        // An empty answer passes the checks and is delivered, but does not count as known, so the
        // next call asks the backend again.
        known = !response_.value_or("").empty();
        api = apiDelegate_;
    }
    if (known) {
        // Answered from memory, before this call returns.
        publishResponse();
        return;
    }
    if (!api) {
        std::cout << "Terms: no backend client registered" << std::endl;
        return publishFailure(TermsFailure::unreachable);
    }
    // The callback holds a strong reference, so the service outlives a pending request.
    api->getCurrentTerms([self = shared_from_this()](std::optional<foundation::Data> data,
                                                     std::optional<foundation::HTTPURLResponse> response,
                                                     std::optional<foundation::Error>) {
        self->handleAnswer(data, response);
    });
}

void TermsServiceImpl::handleAnswer(const std::optional<foundation::Data>& data,
                                    const std::optional<foundation::HTTPURLResponse>& response) {
    if (!data) {
        std::cout << "Terms: the backend gave no answer" << std::endl;
        return publishFailure(TermsFailure::unreachable);
    }
    // An error page is not the terms: showing it as such, and keeping it for the rest of the
    // process, would hide the real text until the application restarts.
    if (!response || response->statusCode != kHTTPStatusOK) {
        std::cout << "Terms: the backend answered with status " << (response ? response->statusCode : 0)
                  << std::endl;
        return publishFailure(TermsFailure::refused);
    }
    if (!isUTF8(*data)) {
        std::cout << "Terms: the answer is not UTF-8 text" << std::endl;
        return publishFailure(TermsFailure::refused);
    }
    {
        std::lock_guard lock(mutex_);
        response_ = std::string(data->begin(), data->end());
    }
    publishResponse();
}

void TermsServiceImpl::publishResponse() {
    std::shared_ptr<TermsDelegate> delegate;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock but called after it: a delegate that calls back into this service
        // would otherwise deadlock on the non-recursive mutex.
        delegate = delegate_;
        text = response_.value_or("");
    }
    if (delegate) delegate->handleTermsResponse(text);
}

void TermsServiceImpl::publishFailure(TermsFailure failure) {
    std::shared_ptr<TermsDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    if (delegate) delegate->handleTermsFailure(failure);
}
