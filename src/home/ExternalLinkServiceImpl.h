#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "home/ExternalLinkService.h"

// The process's one holder of the pending external link. Used from the main queue; guarded all the
// same, since the instance is shared.
class ExternalLinkServiceImpl : public ExternalLinkService {
  public:
    static std::shared_ptr<ExternalLinkServiceImpl> sharedInstance();

    void setLink(const std::string& link) override;
    std::optional<std::string> getLink() override;
    void clear() override;

  private:
    ExternalLinkServiceImpl() = default;

    std::mutex mutex_;
    std::optional<std::string> link_;
};
