/*
 * Keeps one JSON file per person in a folder, with a running count of their bytes, so that a write
 * is checked against the bound before it touches the disk. load() rebuilds that count from the
 * files, write() replaces one file and adjusts it, and clear() drops both files and count. The
 * count knows nothing of files already in the folder until load() has run, so load() belongs
 * before the first write().
 */
#include "PersonFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "StackState.h"
#include "StateFileFull.h"

namespace devstack {

namespace {

// Where clear() moves the folder before removing it; a kill in between leaves it for the next start.
std::filesystem::path clearedName(const std::filesystem::path& folder) {
    // `people` becomes `.people.cleared` beside it: with the same parent, flushing that one parent
    // covers the move.
    return folder.parent_path() / ("." + folder.filename().string() + ".cleared");
}

// A rename is sure to outlast a power loss once the folder holding the entry is flushed. This is
// best effort: failures are not reported.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string fileProblem(const nlohmann::json& content, const std::filesystem::path& file) {
    if (!content.is_object() || !content.contains("person") || !content["person"].is_string() ||
        !content.contains("record"))
        return "it is not an object with a \"person\" text and a \"record\"";
    // The record of "a b" must sit in "a%20b.json", so a copied or renamed file cannot bring in a
    // second record for a person.
    if (PersonFiles::fileName(content["person"].get<std::string>()) != file.filename().string())
        return "it holds the record of another person";
    return {};
}

}  // namespace

PersonFiles::PersonFiles(std::filesystem::path folder, std::size_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

std::string PersonFiles::fileName(const std::string& person) {
    std::string name;
    // The bytes are taken as unsigned because isalnum is undefined for negative values, which
    // UTF-8 bytes past 0x7f would be as plain char.
    for (const unsigned char c : person) {
        const bool plain = std::isalnum(c) || c == '-' || c == '_' || c == '+' || c == '@' || (c == '.' && !name.empty());
        if (plain && c < 0x80) {
            name.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    // A file name has at most 255 bytes: a longer one keeps its start and a hash of the whole.
    constexpr std::size_t kLongest = 200;
    if (name.size() > kLongest) {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const unsigned char c : person) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        // 183 bytes of the start, "~" and 16 hex digits make exactly 200. A "~" in a person's name
        // is escaped as %7E, so a name short enough to stay whole never looks like a cut one.
        name = name.substr(0, kLongest - 17) + tail;
    }
    // An empty name would make a hidden file, which the start takes for a write cut short; a lone
    // "%" is no escape, so no other name makes it.
    if (name.empty()) name = "%";
    return name + ".json";
}

std::string PersonFiles::text(const std::string& person, const nlohmann::json& record) {
    return nlohmann::json{{"person", person}, {"record", record}}.dump();
}

std::map<std::string, nlohmann::json> PersonFiles::load() {
    std::error_code error;
    // Done before the early return below: after a kill between clear()'s rename and its removal,
    // the folder itself is gone and only the set-aside one is left.
    std::filesystem::remove_all(clearedName(folder_), error);
    bytes_.clear();
    filesBytes_ = 0;
    std::map<std::string, nlohmann::json> people;
    const auto type = std::filesystem::symlink_status(folder_, error).type();
    if (type == std::filesystem::file_type::not_found) return people;
    if (type != std::filesystem::file_type::directory)
        throw unusableStateFile(folder_, "it is not a folder of the stack's own (a link, or a file)");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const auto name = entry.path().filename().string();
        // A write cut short leaves its temporary file (".<name>.XXXXXX"); nobody else writes here.
        if (name.starts_with(".")) {
            std::filesystem::remove(entry.path(), error);
            continue;
        }
        files.push_back(entry.path());
    }
    for (const auto& file : files) {
        if (file.extension() != ".json") throw unusableStateFile(file, "the stack keeps no such file in its folder");
        auto content = readStateFile(file, [&](const nlohmann::json& found) { return fileProblem(found, file); },
                                     maxBytes_);
        if (!content) continue;  // gone in between
        const auto size = std::filesystem::file_size(file, error);
        const auto person = (*content)["person"].get<std::string>();
        bytes_[person] = error ? 0 : size;
        filesBytes_ += bytes_[person];
        people[person] = std::move((*content)["record"]);
    }
    return people;
}

void PersonFiles::write(const std::string& person, const nlohmann::json& record) {
    const auto text = PersonFiles::text(person, record);
    const auto held = bytes_.find(person);
    const std::size_t before = held == bytes_.end() ? 0 : held->second;
    // The person's old bytes are given back first: with 900 in total, 100 of them this person's, a
    // new text of 150 makes 950.
    const auto total = totalBytes() - before + text.size();
    if (total > maxBytes_) throw StateFileFull(folder_, total, maxBytes_);
    writeFileAtomically(folder_ / fileName(person), text, maxBytes_);
    // Counted only once the write has returned, so a write that throws leaves the counts as they
    // were.
    bytes_[person] = text.size();
    filesBytes_ = filesBytes_ - before + text.size();
}

void PersonFiles::clear() {
    std::error_code error;
    const auto cleared = clearedName(folder_);
    // A rename onto a folder that still holds files fails, so an earlier leftover has to go first.
    std::filesystem::remove_all(cleared, error);
    if (std::filesystem::symlink_status(folder_, error).type() != std::filesystem::file_type::not_found) {
        std::filesystem::rename(folder_, cleared);
        // The move is flushed before any file is deleted; otherwise a power loss could bring the
        // folder back under its old name with some people missing.
        syncFolder(folder_.parent_path());
        std::filesystem::remove_all(cleared, error);
    }
    bytes_.clear();
    filesBytes_ = 0;
}

}  // namespace devstack
