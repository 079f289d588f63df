#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace devstack {

// What the stack keeps of each person, one JSON file per person in a folder of the data directory,
// so that a person's write costs what that person holds, whoever else is kept. Each file is written
// like every state file (temporary file, fsync, rename, fsync of the folder): a kill at any moment
// leaves each person's old or new record, and a write touches one person only. The files together
// (with `otherBytes` of the caller's own) stay within `maxBytes`: a write that would pass it throws
// StateFileFull and writes nothing.
//
// A file holds {"person": <name>, "record": <the record>}; its name is made from the person's (see
// fileName), and the name inside is the one that counts.
class PersonFiles {
public:
    PersonFiles(std::filesystem::path folder, std::size_t maxBytes);

    // Every person's record, each file read and checked as readStateFile reads a state file, after
    // the temporary files of writes cut short are removed. Throws, naming the file (or the folder)
    // and `devstack reset`, when one is not a file the stack wrote. Nothing when there is no folder.
    std::map<std::string, nlohmann::json> load();

    // Writes the person's record. Throws StateFileFull (nothing written) when the files would pass
    // the bound, std::system_error when the write fails.
    void write(const std::string& person, const nlohmann::json& record);
    // Forgets every person at once: the folder is replaced by an empty one in one rename.
    void clear();

    // Bytes the caller keeps elsewhere under the same bound.
    void setOtherBytes(std::size_t bytes) { otherBytes_ = bytes; }
    // What the files and the caller's own bytes take now.
    std::size_t totalBytes() const { return filesBytes_ + otherBytes_; }
    const std::filesystem::path& folder() const { return folder_; }

    // The file name of a person's record: the name itself where it is made of letters, digits and
    // "-_+@." (no leading dot), the other bytes as %XX, and a long one cut with a hash of the whole;
    // "%" for the empty name.
    static std::string fileName(const std::string& person);
    // A person's file as written: compact, so that it is never larger than the person's share of
    // an earlier stack's indented single file.
    static std::string text(const std::string& person, const nlohmann::json& record);

private:
    std::filesystem::path folder_;
    std::size_t maxBytes_;
    std::size_t otherBytes_ = 0;
    std::size_t filesBytes_ = 0;
    std::map<std::string, std::size_t> bytes_;  // each person's file
};

}  // namespace devstack
