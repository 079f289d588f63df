#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/userpool/Logger.h"
#include "platform/userpool/Transport.h"

namespace userpool {

// How the client reaches the service: the region (which gives the endpoint), the log level, and for
// tests and the local stack an explicit endpoint, a transport and a clock.
class ServiceConfiguration {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit ServiceConfiguration(std::string region = "us-east-1", LogLevel logLevel = LogLevel::Error);

    const std::string& region() const { return region_; }
    LogLevel logLevel() const { return logLevel_; }
    void setLogLevel(LogLevel level) { logLevel_ = level; }

    // The endpoint set here, else the one the build names (QUILLMORET_COGNITO_ENDPOINT), else the
    // region's: https://cognito-idp.<region>.amazonaws.com/
    std::string endpoint() const;
    void setEndpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }
    static std::string regionalEndpoint(const std::string& region);
    // The build's override; empty when the build names none.
    static std::string buildEndpoint();

    // Null means the application's transport (an ephemeral URL session on a worker queue).
    const std::shared_ptr<Transport>& transport() const { return transport_; }
    void setTransport(std::shared_ptr<Transport> transport) { transport_ = std::move(transport); }

    // Wall-clock time, for token expiry; the system clock unless a test sets another.
    std::chrono::system_clock::time_point now() const {
        return clock_ ? clock_() : std::chrono::system_clock::now();
    }
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The configuration that the application installs at launch (thread-safe).
    static void setDefaultConfiguration(const ServiceConfiguration& configuration);
    static std::optional<ServiceConfiguration> defaultConfiguration();

  private:
    std::string region_;
    LogLevel logLevel_;
    std::optional<std::string> endpoint_;
    std::shared_ptr<Transport> transport_;
    Clock clock_;
};

}  // namespace userpool
