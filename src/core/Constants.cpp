/*
 * Joins the build's prefix to the event name and passes the parameters through unchanged.
 */
#include "core/Constants.h"

#include "core/Config.h"
#include "platform/appplatform/Analytics.h"

void Constants::logEvent(const std::string& name, const std::optional<nlohmann::json>& parameters) {
    appplatform::Analytics::shared()->logEvent(Config::EnvironmentPrefix() + name, parameters);
}
