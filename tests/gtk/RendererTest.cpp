/*
 * Checks how the window's renderer is chosen and how a graphics device is detected. The choice is
 * tested on plain values, the detection on a temporary folder standing in for the device folder,
 * so neither depends on the machine's hardware.
 */
#include "gtk/Renderer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace gtkpresenter {
namespace {

// An expected nullopt means that no renderer is imposed. A non-empty choice by the person wins
// over both other inputs; otherwise forced software or a missing graphics processor gives cairo.
TEST(RendererTest, SoftwareGLDrawsWithCairoAndThePersonsChoiceStands) {
    struct Case {
        const char* name;
        RendererChoice choice;
        std::optional<std::string> expected;
    } cases[] = {
        {"a graphics processor: GTK's own choice", {std::nullopt, std::nullopt, true}, std::nullopt},
        {"none: cairo", {std::nullopt, std::nullopt, false}, "cairo"},
        {"software forced", {std::nullopt, "1", true}, "cairo"},
        {"software forced, Mesa's other spellings", {std::nullopt, "TRUE", true}, "cairo"},
        {"software not forced", {std::nullopt, "0", true}, std::nullopt},
        {"a value Mesa reads as no", {std::nullopt, "on", true}, std::nullopt},
        {"the person's renderer, no graphics processor", {"gl", std::nullopt, false}, std::nullopt},
        {"the person's renderer, software forced", {"ngl", "1", true}, std::nullopt},
        {"an empty choice is no choice", {"", std::nullopt, false}, "cairo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rendererFor(c.choice), c.expected) << c.name;
    }
}

TEST(RendererTest, ARenderNodeIsFoundAmongTheDevicesAndAMissingFolderHasNone) {
    const auto folder = std::filesystem::path(testing::TempDir()) / "renderer-test-dri";
    // Clears what an interrupted earlier run may have left, since a stale renderD128 would fail
    // the first check.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(hasRenderNode(folder));
    std::ofstream(folder / "card0");
    EXPECT_FALSE(hasRenderNode(folder));  // a display controller alone renders nothing
    std::ofstream(folder / "renderD128");
    EXPECT_TRUE(hasRenderNode(folder));
    std::filesystem::remove_all(folder);
    // The folder is gone now, and the answer must be a plain false.
    EXPECT_FALSE(hasRenderNode(folder));
}

}  // namespace
}  // namespace gtkpresenter
