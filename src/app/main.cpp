#include <string_view>

#include "app/QuillmoretApplication.h"
#include "gtk/Renderer.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") return QuillmoretApplication::printVersion();
    }
    // Before GTK opens the display and before any thread starts: it may set the environment.
    const bool rendererChosen = gtkpresenter::chooseRenderer().has_value();
    auto application = QuillmoretApplication::create(rendererChosen);
    return application->run(argc, argv);
}
