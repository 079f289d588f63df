#pragma once

#include <gdkmm/texture.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>

struct _GdkTexture;

namespace gtkpresenter {

// The images the screens name, by name from the resource folder ("<name>.svg", else "<name>.png").
// Every image of the folder is decoded once, on a thread of its own started with the presenter:
// the first SVG loads the image loaders, which would stall the first screen that shows an image. A
// name with no file gives null and a console note, once.
class Images {
  public:
    explicit Images(std::filesystem::path folder);
    ~Images();
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;

    Glib::RefPtr<Gdk::Texture> named(const std::string& name);
    // The main bundle's resources: the images sit beside the options file.
    static std::filesystem::path defaultFolder();

  private:
    // The decoded images by name; the loader thread owns a reference to each until they are taken.
    using Decoded = std::map<std::string, _GdkTexture*>;
    static Decoded decodeAll(const std::filesystem::path& folder);
    void takeDecoded();

    std::filesystem::path folder_;
    std::future<Decoded> decoding_;
    std::map<std::string, Glib::RefPtr<Gdk::Texture>> cache_;
};

}  // namespace gtkpresenter
