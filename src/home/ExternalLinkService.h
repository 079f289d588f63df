#pragma once

#include <optional>
#include <string>

// Holds the one external link waiting to be shown in the in-app browser.
class ExternalLinkService {
  public:
    virtual ~ExternalLinkService() = default;

    // Replaces the held link with `link`, unexamined.
    virtual void setLink(const std::string& link) = 0;
    // The held link: nothing before the first setLink, the empty text after clear().
    virtual std::optional<std::string> getLink() = 0;
    virtual void clear() = 0;
};
