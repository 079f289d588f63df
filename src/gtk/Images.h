#pragma once

#include <gdkmm/texture.h>

#include <filesystem>
#include <map>
#include <string>

namespace gtkpresenter {

// The images the screens name, loaded once by name from the resource folder ("<name>.svg", else
// "<name>.png"). A name with no file gives null and a console note, once.
class Images {
  public:
    explicit Images(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Glib::RefPtr<Gdk::Texture> named(const std::string& name);
    // The folder next to the program (installed or in the build tree), else the source tree's.
    static std::filesystem::path defaultFolder();

  private:
    std::filesystem::path folder_;
    std::map<std::string, Glib::RefPtr<Gdk::Texture>> cache_;
};

}  // namespace gtkpresenter
