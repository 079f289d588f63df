#pragma once

#include <cstdint>
#include <string>

// The user-home service's channel to the home screen: tab changes and push codes chosen elsewhere
// (notifications, links) reach the screen through it. Called on whatever thread relayed the event.
class UserHomeDelegate {
  public:
    virtual ~UserHomeDelegate() = default;

    // One of the tab codes of Constants, or whatever integer the relay was given.
    virtual void handleTab(std::int64_t tab) = 0;
    virtual void handleNotification(const std::string& code) = 0;
};
