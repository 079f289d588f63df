#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace devstack {

// A state file write refused because the file would pass the size the stack reads at start: the
// stack never writes a file that it would then refuse. Nothing was written; the caller keeps
// nothing of the change it was saving and tells whoever asked for it.
class StateFileFull : public std::runtime_error {
public:
    StateFileFull(const std::filesystem::path& file, std::size_t bytes, std::size_t limit)
        : std::runtime_error("the write is refused: it would take " + file.filename().string() + " to " +
                             std::to_string(bytes) + " bytes, past the stack's bound of " + std::to_string(limit) +
                             " bytes (nothing of it was kept)") {}
};

}  // namespace devstack
