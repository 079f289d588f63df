// The app platform's options file (a property list).
#include "FuzzEnvironment.h"
#include "platform/appplatform/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& environment = fuzz::FuzzEnvironment::shared();
    appplatform::Options::fromFile(environment.file("options.plist", data, size));
    return 0;
}
