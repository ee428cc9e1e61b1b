#include "update/desktop_entry.h"

#include "platform/gobject_ptr.h"
#include "store/fileio.h"
#include "update/bundle.h"
#include "update/move.h"

#include <glib.h>

namespace update {

namespace fs = std::filesystem;

namespace {

const std::string kEntryPath = std::string("share/applications/") + kDesktopId + ".desktop";
const std::string kIconPath = std::string("share/icons/hicolor/scalable/apps/") + kDesktopId + ".svg";

fs::path userEntry(const fs::path& dataHome) {
    return dataHome / "applications" / (std::string(kDesktopId) + ".desktop");
}

// The entry and icon the bundle at root gives the desktop.
struct DesktopFiles {
    std::string entry;
    std::string icon;
};

std::optional<DesktopFiles> filesOf(const fs::path& root) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, (root / kEntryPath).c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   nullptr))
        return std::nullopt;
    // g_key_file_set_string() escapes the backslashes of the quoting once
    // more, as the format wants.
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          execLine(root / kProgramPath).c_str());
    gsize length = 0;
    platform::GCharPtr text(g_key_file_to_data(keys, &length, nullptr));
    auto icon = FS::readFile((root / kIconPath).string());
    if (!text || !icon)
        return std::nullopt;
    return DesktopFiles{std::string(text.get(), length), std::move(*icon)};
}

// Writes bytes to path unless it already holds them; false on failure.
bool refresh(const fs::path& path, const std::string& bytes, bool& changed) {
    if (FS::readFile(path.string()) == bytes)
        return true;
    changed = true;
    return FS::makeDirs(path.parent_path().string()) && FS::writeAtomic(path.string(), bytes) == 0;
}

bool present(const char* tool) {
    platform::GCharPtr found(g_find_program_in_path(tool));
    return found != nullptr;
}

// Writes the entry and icon below dataHome; when either changed, refreshes
// the MIME cache (also making one when makeMimeCache) and an icon cache that
// is there. Only a cache that is already there is refreshed otherwise: one
// made here would hide the entries and icons other programs add later
// without refreshing it.
bool writeDesktopFiles(const DesktopFiles& files, const fs::path& dataHome, bool makeMimeCache) {
    bool changed = false;
    const fs::path apps = dataHome / "applications";
    const fs::path hicolor = dataHome / "icons/hicolor";
    const bool ok = refresh(userEntry(dataHome), files.entry, changed) &&
                    refresh(hicolor / "scalable/apps" / (std::string(kDesktopId) + ".svg"), files.icon, changed);
    if (changed) {
        std::error_code ec;
        if ((makeMimeCache || fs::exists(apps / "mimeinfo.cache", ec)) && present("update-desktop-database"))
            runToolAndWait({"update-desktop-database", "-q", apps.string()});
        // The user's hicolor folder usually has no theme index of its own (-t).
        if (fs::exists(hicolor / "icon-theme.cache", ec) && present("gtk-update-icon-cache"))
            runToolAndWait({"gtk-update-icon-cache", "-q", "-f", "-t", hicolor.string()});
    }
    return ok;
}

// The program an entry's Exec starts, read as GLib reads it: the first word,
// or the second after /usr/bin/env, with "%%" standing for "%".
std::optional<fs::path> entryProgram(const fs::path& entry) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    platform::GCharPtr exec(
        g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    g_auto(GStrv) argv = nullptr;
    if (!exec || !g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr))
        return std::nullopt;
    const char* word = argv[0];
    if (g_strcmp0(word, "/usr/bin/env") == 0)
        word = argv[1];
    if (!word)
        return std::nullopt;
    std::string program;
    for (const char* c = word; *c; ++c) {
        program += *c;
        if (c[0] == '%' && c[1] == '%')
            ++c;
    }
    if (program.empty() || program.front() != '/')
        return std::nullopt;
    return fs::path(program);
}

}  // namespace

std::string execLine(const fs::path& program) {
    // Quoted as the desktop entry format asks for a path that may hold
    // spaces or shell characters; "%" starts a field code and is doubled.
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += "\" %U";
    // GLib looks for the program named first before it expands "%%", and
    // finds none with "%%" in its path: such a path goes second, after a
    // program that is always there.
    if (program.string().find('%') != std::string::npos)
        return "/usr/bin/env " + quoted;
    return quoted;
}

Integration integrateWithDesktop(const fs::path& root, const fs::path& dataHome) {
    // Its Exec would not read as text, and no desktop could start it.
    if (!g_utf8_validate(root.c_str(), -1, nullptr))
        return Integration::notText;
    const auto files = filesOf(root);
    return files && writeDesktopFiles(*files, dataHome, true) ? Integration::done : Integration::failed;
}

bool refreshDesktopIntegration(const fs::path& root, const fs::path& dataHome) {
    const auto program = entryProgram(userEntry(dataHome));
    std::error_code ec;
    if (!program || !g_utf8_validate(root.c_str(), -1, nullptr) || !fs::equivalent(*program, root / kProgramPath, ec))
        return false;
    const auto files = filesOf(root);
    return files && writeDesktopFiles(*files, dataHome, false);
}

std::optional<fs::path> desktopEntryRoot(const fs::path& dataHome) {
    const auto program = entryProgram(userEntry(dataHome));
    if (!program)
        return std::nullopt;
    const fs::path normal = program->lexically_normal();
    if (normal.filename() != fs::path(kProgramPath).filename() || normal.parent_path().filename() != "bin")
        return std::nullopt;
    return normal.parent_path().parent_path();
}

}  // namespace update
