/*
 * Stores the bar's shadow image name, reporting it only when it differs.
 */
#include "platform/uikit/UINavigationBar.h"

namespace uikit {

void UINavigationBar::setShadowImage(std::optional<std::string> image) {
    if (shadowImage_ == image) return;
    shadowImage_ = std::move(image);
    didChange("shadowImage");
}

}  // namespace uikit
