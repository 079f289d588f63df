#include "app/QuillmoretApplication.h"

int main(int argc, char** argv) {
    auto application = QuillmoretApplication::create();
    return application->run(argc, argv);
}
