/*
 * Builds a link target of either kind, moving the name into its variant case.
 */
#include "shell/DeepLink.h"

#include <utility>

DeepLink DeepLink::simple(std::string name) {
    return DeepLink(Simple{std::move(name)});
}

DeepLink DeepLink::tabbedController(std::string name, std::int64_t tab) {
    return DeepLink(TabbedController{std::move(name), tab});
}
