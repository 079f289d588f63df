#include "gtk/Images.h"

#include <glibmm/error.h>

#include <iostream>

namespace gtkpresenter {

Glib::RefPtr<Gdk::Texture> Images::named(const std::string& name) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    Glib::RefPtr<Gdk::Texture> texture;
    // Names come from the screens' code; keep them to plain file names all the same.
    if (name.find('/') == std::string::npos && name != "." && name != "..") {
        for (const char* extension : {".svg", ".png"}) {
            const auto file = folder_ / (name + extension);
            if (!std::filesystem::exists(file)) continue;
            try {
                texture = Gdk::Texture::create_from_filename(file.string());
            } catch (const Glib::Error& e) {
                std::cerr << "quillmoret: cannot load image " << file << ": " << e.what() << "\n";
            }
            break;
        }
    }
    if (!texture) std::cerr << "quillmoret: no image named \"" << name << "\"\n";
    cache_[name] = texture;
    return texture;
}

std::filesystem::path Images::defaultFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const auto& candidate : {exe.parent_path() / "resources" / "images",
                                      exe.parent_path().parent_path() / "share" / "quillmoret" / "images"}) {
            if (std::filesystem::is_directory(candidate)) return candidate;
        }
    }
    return std::filesystem::path(QUILLMORET_SOURCE_RESOURCES);
}

}  // namespace gtkpresenter
