#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "identity/TermsService.h"

class TermsServiceImpl : public TermsService, public std::enable_shared_from_this<TermsServiceImpl> {
  public:
    static std::shared_ptr<TermsServiceImpl> sharedInstance();

    void registerDelegate(std::shared_ptr<TermsDelegate> delegate) override;
    void registerAPIDelegate(std::shared_ptr<HDAPIDelegate> apiDelegate) override;
    void getCurrentTerms() override;
    // Takes a backend answer: only a successful one with a UTF-8 body becomes the text; anything
    // else is reported to the delegate as a failure. Public so
    // that an answer can be handed in directly (tests, fuzzing).
    void handleAnswer(const std::optional<foundation::Data>& data,
                      const std::optional<foundation::HTTPURLResponse>& response);

  private:
    TermsServiceImpl() = default;

    // Hands the cached text to the delegate registered now, if any.
    void publishResponse();
    // Tells the delegate registered now, if any, that this request ended without the text.
    void publishFailure(TermsFailure failure);

    mutable std::mutex mutex_;
    std::optional<std::string> response_;
    std::shared_ptr<TermsDelegate> delegate_;
    std::shared_ptr<HDAPIDelegate> apiDelegate_;
};
