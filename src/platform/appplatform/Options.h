#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace appplatform {

// The app platform's options, as the application ships them in an XML property list (a dict):
//   API_KEY, SENDER_ID, BUNDLE_ID, PROJECT_ID  texts, required and not empty
//   DYNAMIC_LINK_DOMAINS  array of host names on which the platform issues and resolves links
//   URL_SCHEME            the custom scheme that carries dynamic links into the app
// Other keys are kept in `dictionary` and otherwise ignored.
struct Options {
    std::string apiKey;
    std::string senderID;
    std::string bundleID;
    std::string projectID;
    std::vector<std::string> dynamicLinkDomains;  // lower-case hosts
    std::string deepLinkURLScheme;                // lower-case; empty when none is named
    nlohmann::json dictionary = nlohmann::json::object();

    // Nothing when the file cannot be read, is not a property list whose top is a dict, or lacks
    // a required key (or has one of the wrong type).
    static std::optional<Options> fromFile(const std::filesystem::path& path);
    // The same checks on a dict already read (plist integers as numbers, booleans, texts, arrays).
    static std::optional<Options> fromDictionary(const nlohmann::json& dictionary);
};

}  // namespace appplatform
