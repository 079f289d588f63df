#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace devstack {

// The mobile web application's pages, "feed" and "profile". They talk to the app only through its
// bridge ("buttonClicked") and take the app's one message through window.app.injector.
class MobilePages {
public:
    // The page for a person whose token was accepted (`claims` are the token's claims; the token
    // carries the company's identifier, the profile shows `companyName`). The feed's cards carry the
    // number of the feed served (`cardsUpdate`): each load brings cards of its own, as the real
    // backend's cards change when they are refreshed.
    static std::string page(const std::string& name, const nlohmann::json& claims, const std::string& companyName,
                            long cardsUpdate = 1);
    // The page shown without a valid token: it asks the app to authorise again ("AUTH").
    static std::string unauthorized();
    static bool known(const std::string& name) { return name == "feed" || name == "profile"; }
};

}  // namespace devstack
