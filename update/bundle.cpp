#include "update/bundle.h"

#include "store/fileio.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string_view>
#include <system_error>

namespace update {

namespace fs = std::filesystem;

std::optional<Manifest> readManifest(const fs::path& root) {
    const auto bytes = FS::readFile((root / kManifestPath).string());
    if (!bytes)
        return std::nullopt;
    const auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    const auto name = j.find("name");
    const auto version = j.find("version");
    const auto build = j.find("build");
    const auto keyId = j.find("key_id");
    if (name == j.end() || !name->is_string() || version == j.end() || !version->is_string() ||
        build == j.end() || !build->is_number_integer() || keyId == j.end() || !keyId->is_string())
        return std::nullopt;
    return Manifest{name->get<std::string>(), version->get<std::string>(), build->get<std::int64_t>(),
                    keyId->get<std::string>()};
}

std::string manifestText(const Manifest& m) {
    return nlohmann::json{{"name", m.name}, {"version", m.version}, {"build", m.build}, {"key_id", m.keyId}}.dump();
}

namespace {

// A path the list may name: relative, without empty, "." or ".." parts.
bool isPlainRelative(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    for (;;) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

struct FileList {
    std::set<std::string, std::less<>> files;
    // Every folder on the way to a listed file.
    std::set<std::string, std::less<>> folders;
};

bool onlyListed(const fs::path& folder, const std::string& rel, const FileList& list) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = rel.empty() ? it->path().filename().string() : rel + "/" + it->path().filename().string();
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return false;
        if (list.folders.contains(name)) {
            if (!fs::is_directory(status) || !onlyListed(it->path(), name, list))
                return false;
        } else if (!list.files.contains(name) || fs::is_directory(status)) {
            return false;
        }
    }
    return !ec;
}

}  // namespace

bool holdsOnlyItsOwn(const fs::path& root) {
    const auto text = FS::readFile((root / kFileListPath).string());
    if (!text)
        return false;
    FileList list;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        if (!isPlainRelative(line))
            return false;
        list.files.emplace(line);
        for (auto slash = line.find('/'); slash != std::string_view::npos; slash = line.find('/', slash + 1))
            list.folders.emplace(line.substr(0, slash));
    }
    return !list.files.empty() && onlyListed(root, "", list);
}

std::optional<Bundle> Bundle::locate(const fs::path& exe) {
    std::error_code ec;
    const fs::path program = fs::canonical(exe, ec);
    if (ec || program.filename() != fs::path(kProgramPath).filename() || program.parent_path().filename() != "bin")
        return std::nullopt;
    const fs::path root = program.parent_path().parent_path();
    for (const char* shared : {"/", "/usr", "/usr/local"})
        if (root == shared)
            return std::nullopt;
    auto manifest = readManifest(root);
    if (!manifest)
        return std::nullopt;
    return Bundle{root, std::move(*manifest)};
}

std::optional<Bundle> Bundle::running() {
    return locate("/proc/self/exe");
}

}  // namespace update
