/*
 * Settles at start-up whether GTK should be told to draw with cairo. chooseRenderer gathers the
 * facts from the environment and the device folder, rendererFor decides from those facts alone,
 * and the answer goes back into the environment, where GTK looks for it when it opens the display.
 */
#include "gtk/Renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace gtkpresenter {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Mesa's reading of a yes-or-no variable: "1", "true" or "yes" in any case.
bool isYes(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "1" || value == "true" || value == "yes";
}

}  // namespace

std::optional<std::string> rendererFor(const RendererChoice& choice) {
    // An empty GSK_RENDERER counts as unset, so it does not hold back the choice below.
    if (choice.chosen && !choice.chosen->empty()) return std::nullopt;
    const bool software = (choice.software && isYes(*choice.software)) || !choice.renderNode;
    if (software) return "cairo";
    return std::nullopt;
}

bool hasRenderNode(const std::filesystem::path& folder) {
    std::error_code ec;
    // A missing or unreadable folder is reported through ec instead of thrown, and so counts as
    // having no render node.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

std::optional<std::string> chooseRenderer() {
    const auto renderer = rendererFor({variable("GSK_RENDERER"), variable("LIBGL_ALWAYS_SOFTWARE"),
                                       hasRenderNode("/dev/dri")});
    if (renderer) setenv("GSK_RENDERER", renderer->c_str(), 1);
    return renderer;
}

}  // namespace gtkpresenter
