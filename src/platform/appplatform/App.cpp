/*
 * Holds one process-wide copy of the options behind a mutex. The first configure call stores it
 * and then passes the link domains and custom scheme to the dynamic-link client; both getters read
 * it under the same lock.
 */
#include "platform/appplatform/App.h"

#include <cstdio>
#include <mutex>

#include "platform/appplatform/DynamicLinks.h"

namespace appplatform {
namespace {

std::mutex gMutex;
std::optional<Options>& configured() {
    static auto* options = new std::optional<Options>();
    return *options;
}

}  // namespace

bool App::configure(const Options& options) {
    {
        std::lock_guard lock(gMutex);
        if (configured()) {
            std::fputs("appplatform: the default app is already configured; the new options are ignored\n",
                       stderr);
            return false;
        }
        configured() = options;
    }
    // Called with gMutex released, so this lock and the client's own are never held together.
    DynamicLinks::shared()->configure(options.dynamicLinkDomains, options.deepLinkURLScheme);
    return true;
}

bool App::isConfigured() {
    std::lock_guard lock(gMutex);
    return configured().has_value();
}

std::optional<Options> App::options() {
    std::lock_guard lock(gMutex);
    return configured();
}

}  // namespace appplatform
