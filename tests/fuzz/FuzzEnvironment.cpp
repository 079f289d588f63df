/*
 * Builds the one environment of a fuzz process on the first call of shared() and hands the same
 * object to every later call. Its constructor changes process-wide state (an environment variable,
 * the main queue, the standard user defaults, std::cout), so a target that relies on these calls
 * shared() before the code it exercises. file() then puts each input under a fixed name in the
 * folder made there.
 */
#include "FuzzEnvironment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"

namespace fuzz {

FuzzEnvironment& FuzzEnvironment::shared() {
    // Never deleted: the exit handler calls shared() again and still needs folder_.
    static auto* environment = new FuzzEnvironment();
    return *environment;
}

FuzzEnvironment::FuzzEnvironment() : queue_(std::make_shared<dispatch::ManualQueue>()) {
    // In memory where there is such a folder: every atomic write syncs its file to the disk.
    std::error_code ec;
    const auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                    : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "quillmoret-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    folder_ = tmpl;
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    dispatch::setMainQueue(queue_);
    foundation::UserDefaults::setStandard(foundation::UserDefaults::inMemory());
    std::cout.setstate(std::ios::failbit);
    // Removed however the run ends, a crash aside.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(shared().folder_, ec);
    });
}

std::filesystem::path FuzzEnvironment::file(const std::string& name, const std::uint8_t* bytes,
                                            std::size_t size) const {
    const auto path = folder_ / name;
    // Truncated, so a shorter input keeps no tail of a longer one before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace fuzz
