#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gtkpresenter {

// Which of GTK's renderers draws the window. GTK 4.8 draws with OpenGL wherever the display offers
// it, and where no graphics processor is there that OpenGL is Mesa's software rasterizer: it builds
// machine code for each way of drawing on its first use, which stalled the first frames of every
// new screen and transition by over 100 ms, and its compiler and caches held about 40 MiB of the
// program's memory. GTK's cairo renderer draws a phone-sized window on the processor for a
// fraction of that. So without a graphics processor the window draws with cairo; a renderer the
// person chose (GSK_RENDERER) always stands.
struct RendererChoice {
    std::optional<std::string> chosen;    // GSK_RENDERER, as set
    std::optional<std::string> software;  // LIBGL_ALWAYS_SOFTWARE, as set
    bool renderNode = false;              // a graphics processor's render node (/dev/dri/renderD*)
};

// The renderer to ask GTK for, or none for GTK's own choice.
std::optional<std::string> rendererFor(const RendererChoice& choice);

// True when `folder` (/dev/dri) holds a render node.
bool hasRenderNode(const std::filesystem::path& folder);

// Sets GSK_RENDERER from the above for this process. Call first thing in main, before any thread
// starts and before GTK opens the display. Returns the renderer set, if any.
std::optional<std::string> chooseRenderer();

}  // namespace gtkpresenter
