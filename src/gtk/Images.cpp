/*
 * Loads a folder's images on a background thread and serves them by name from a cache. The first
 * lookup waits for the whole folder, then moves the textures into the cache; later ones only
 * search it.
 */
#include "gtk/Images.h"

#include <gdk/gdk.h>

#include <iostream>

#include "platform/foundation/Bundle.h"

namespace gtkpresenter {

// The folder_ member is declared before decoding_, so it is set when the thread starts; std::async
// passes a copy.
Images::Images(std::filesystem::path folder)
    : folder_(std::move(folder)), decoding_(std::async(std::launch::async, decodeAll, folder_)) {}

Images::~Images() {
    // Waits for the thread and wraps its textures, so that those never asked for are released too.
    takeDecoded();
}

Images::Decoded Images::decodeAll(const std::filesystem::path& folder) {
    Decoded out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto& file = entry.path();
        const auto extension = file.extension();
        if (extension != ".svg" && extension != ".png") continue;
        const auto name = file.stem().string();
        // An SVG wins over a PNG of the same name.
        if (out.count(name) && extension == ".png") continue;
        GError* error = nullptr;
        // Texture loading is thread-safe; the wrapper objects are made on the main thread.
        GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
        if (!texture) {
            std::cerr << "quillmoret: cannot load image " << file << ": " << (error ? error->message : "") << "\n";
            if (error) g_error_free(error);
            continue;
        }
        // Directory order is unspecified: a PNG met first is dropped only once its SVG has loaded.
        if (auto it = out.find(name); it != out.end()) g_object_unref(it->second);
        out[name] = texture;
    }
    return out;
}

void Images::takeDecoded() {
    // The first get() empties the future, so later calls stop here.
    if (!decoding_.valid()) return;
    // Wrapping adopts the thread's reference without adding one.
    for (auto& [name, texture] : decoding_.get()) cache_.emplace(name, Glib::wrap(texture));
}

Glib::RefPtr<Gdk::Texture> Images::named(const std::string& name) {
    takeDecoded();
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    std::cerr << "quillmoret: no image named \"" << name << "\"\n";
    cache_[name] = nullptr;
    return nullptr;
}

std::filesystem::path Images::defaultFolder() {
    return foundation::Bundle::main()->resourceDirectory();
}

}  // namespace gtkpresenter
