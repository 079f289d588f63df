#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/QuillmoretApplication.h"
#include "gtk/Renderer.h"
#include "platform/dispatch/WorkerPool.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") return QuillmoretApplication::printVersion();
    }
    // Before GTK opens the display and before any thread starts: it may set the environment.
    const bool rendererChosen = gtkpresenter::chooseRenderer().has_value();
    auto application = QuillmoretApplication::create(rendererChosen);
    const int status = application->run(argc, argv);
    // The main loop has ended and the application shut its worker pool down: a worker still
    // running now is a fault, so the exit status says so instead of the program ending quietly.
    if (!dispatch::WorkerPool::shared()->noThreadRunsAtExit(std::cerr)) return EXIT_FAILURE;
    return status;
}
