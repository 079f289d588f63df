#include <string_view>

#include "app/QuillmoretApplication.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") return QuillmoretApplication::printVersion();
    }
    auto application = QuillmoretApplication::create();
    return application->run(argc, argv);
}
