/*
 * Works out which endpoint requests go to and keeps the process-wide default configuration. The
 * default lives in one slot behind a mutex and is copied in and out, so changing a copy's settings
 * leaves the stored one alone.
 */
#include "platform/userpool/ServiceConfiguration.h"

#include <mutex>
#include <utility>

#ifndef QUILLMORET_COGNITO_ENDPOINT
#define QUILLMORET_COGNITO_ENDPOINT ""
#endif

namespace userpool {

namespace {
std::mutex defaultMutex;
std::optional<ServiceConfiguration>& defaultSlot() {
    // Never deleted, so code that runs during static destruction can still read the slot. Callers
    // hold defaultMutex while they use the reference.
    static auto* slot = new std::optional<ServiceConfiguration>();
    return *slot;
}
}  // namespace

ServiceConfiguration::ServiceConfiguration(std::string region, LogLevel logLevel)
    : region_(std::move(region)), logLevel_(logLevel) {}

std::string ServiceConfiguration::endpoint() const {
    // An endpoint set to an empty string counts as not set.
    if (endpoint_ && !endpoint_->empty()) return *endpoint_;
    if (auto built = buildEndpoint(); !built.empty()) return built;
    return regionalEndpoint(region_);
}

std::string ServiceConfiguration::regionalEndpoint(const std::string& region) {
    return "https://cognito-idp." + region + ".amazonaws.com/";
}

std::string ServiceConfiguration::buildEndpoint() {
    return QUILLMORET_COGNITO_ENDPOINT;
}

void ServiceConfiguration::setDefaultConfiguration(const ServiceConfiguration& configuration) {
    std::lock_guard lock(defaultMutex);
    defaultSlot() = configuration;
}

std::optional<ServiceConfiguration> ServiceConfiguration::defaultConfiguration() {
    std::lock_guard lock(defaultMutex);
    return defaultSlot();
}

}  // namespace userpool
