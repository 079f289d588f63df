#include "gtk/WebKitLibrary.h"

#include <dlfcn.h>

namespace gtkpresenter {

std::unique_ptr<WebKitLibrary> WebKitLibrary::open(std::string& error) {
    // Found by the name the build's WebKitGTK gives itself (the library the headers describe); its
    // own dependencies (JavaScriptCore, libsoup) come with it. Opened into the global scope and
    // looked up there, so that the functions are found as they would be had the program linked the
    // library: one preloaded before it (a debugging or measuring tool) still comes first.
    void* handle = dlopen(QM_WEBKIT_SONAME, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot open " QM_WEBKIT_SONAME;
        return nullptr;
    }
    auto library = std::make_unique<WebKitLibrary>();
    bool complete = true;
#define QM_WEBKIT_LOOKUP(name)                                                                  \
    library->name = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_DEFAULT, #name));                  \
    if (!library->name && complete) {                                                          \
        complete = false;                                                                       \
        error = QM_WEBKIT_SONAME " has no " #name;                                              \
    }
    QM_WEBKIT_FUNCTIONS(QM_WEBKIT_LOOKUP)
#undef QM_WEBKIT_LOOKUP
    // The handle is kept open: the engine's objects live as long as the process.
    if (!complete) return nullptr;
    return library;
}

}  // namespace gtkpresenter
