#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/ManualQueue.h"
#include "platform/foundation/Data.h"

// What every fuzz target sets up once: a private data folder, in-memory user defaults and a manual
// main queue, so that the code under test runs as in the application without touching the user's
// files. Quiet: the code's own console messages would drown the fuzzer's.
namespace fuzz {

class FuzzEnvironment {
  public:
    static FuzzEnvironment& shared();

    dispatch::ManualQueue& mainQueue() { return *queue_; }
    const std::filesystem::path& folder() const { return folder_; }
    // Writes `bytes` to a file of the private folder and answers its path.
    std::filesystem::path file(const std::string& name, const std::uint8_t* bytes, std::size_t size) const;

  private:
    FuzzEnvironment();

    std::shared_ptr<dispatch::ManualQueue> queue_;
    std::filesystem::path folder_;
};

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline foundation::Data bytes(const std::uint8_t* data, std::size_t size) {
    return foundation::Data(data, data + size);
}

}  // namespace fuzz
