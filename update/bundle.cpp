/*
 * Turns the JSON manifest of a program folder into a Manifest and back, and builds two checks on
 * it. isWholeCopy() adds the file list and the program's mode to decide whether a folder is
 * complete, while Bundle::locate() works upwards from an executable to its root. Problems in the
 * manifest come back as an empty optional.
 */
#include "update/bundle.h"

#include "store/fileio.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <system_error>

namespace update {

namespace fs = std::filesystem;

std::optional<Manifest> readManifest(const fs::path& root) {
    const auto bytes = FS::readFile((root / kManifestPath).string());
    if (!bytes)
        return std::nullopt;
    // With exceptions off, text that does not parse gives a discarded value, which is no object
    // and so fails the next test.
    const auto j = nlohmann::json::parse(*bytes, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    const auto name = j.find("name");
    const auto version = j.find("version");
    const auto build = j.find("build");
    const auto keyId = j.find("key_id");
    // The types are checked before get(), which would throw on a mismatch. A build of 7 passes,
    // 7.0 does not.
    if (name == j.end() || !name->is_string() || version == j.end() || !version->is_string() ||
        build == j.end() || !build->is_number_integer() || keyId == j.end() || !keyId->is_string())
        return std::nullopt;
    return Manifest{name->get<std::string>(), version->get<std::string>(), build->get<std::int64_t>(),
                    keyId->get<std::string>()};
}

std::string manifestText(const Manifest& m) {
    // The library keeps object keys sorted, so the order written here does not affect the text.
    return nlohmann::json{{"name", m.name}, {"version", m.version}, {"build", m.build}, {"key_id", m.keyId}}.dump();
}

bool isWholeCopy(const fs::path& root) {
    const auto manifest = readManifest(root);
    const auto list = readFileList(root);
    if (!manifest || manifest->name != "noravi" || !list || !holdsOnlyItsOwn(root))
        return false;
    std::error_code ec;
    // The link itself is examined, not its target, so a symbolic link at this path is refused.
    const auto program = fs::symlink_status(root / kProgramPath, ec);
    if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
        return false;
    // A copy cut short holds less than its list names.
    for (const auto& file : list->files)
        if (!fs::exists(fs::symlink_status(root / file, ec)))
            return false;
    return true;
}

std::optional<Bundle> Bundle::locate(const fs::path& exe) {
    std::error_code ec;
    // Resolves links, including /proc/self/exe, so the names tested below are those of the real
    // file.
    const fs::path program = fs::canonical(exe, ec);
    if (ec || program.filename() != fs::path(kProgramPath).filename() || program.parent_path().filename() != "bin")
        return std::nullopt;
    // /opt/noravi/bin/noravi gives /opt/noravi.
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
