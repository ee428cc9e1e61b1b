#include "update/desktop_entry.h"

#include "platform/gobject_ptr.h"
#include "store/fileio.h"
#include "update/move.h"

#include <glib.h>

namespace update {

namespace fs = std::filesystem;

namespace {

const std::string kEntryPath = std::string("share/applications/") + kDesktopId + ".desktop";
const std::string kIconPath = std::string("share/icons/hicolor/scalable/apps/") + kDesktopId + ".svg";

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

bool integrateWithDesktop(const fs::path& root, const fs::path& dataHome) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, (root / kEntryPath).c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   nullptr))
        return false;
    // g_key_file_set_string() escapes the backslashes of the quoting once
    // more, as the format wants.
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          execLine(root / "bin/noravi").c_str());
    gsize length = 0;
    platform::GCharPtr text(g_key_file_to_data(keys, &length, nullptr));
    const auto icon = FS::readFile((root / kIconPath).string());
    if (!text || !icon)
        return false;

    bool changed = false;
    const fs::path apps = dataHome / "applications";
    const fs::path hicolor = dataHome / "icons/hicolor";
    const bool ok = refresh(apps / (std::string(kDesktopId) + ".desktop"), std::string(text.get(), length), changed) &&
                    refresh(hicolor / "scalable/apps" / (std::string(kDesktopId) + ".svg"), *icon, changed);
    if (changed) {
        if (present("update-desktop-database"))
            runToolAndWait({"update-desktop-database", "-q", apps.string()});
        // Only a cache that is already there is refreshed: one made here
        // would hide the icons other programs add later without refreshing
        // it. The user's hicolor folder usually has no theme index of its
        // own (-t).
        std::error_code ec;
        if (fs::exists(hicolor / "icon-theme.cache", ec) && present("gtk-update-icon-cache"))
            runToolAndWait({"gtk-update-icon-cache", "-q", "-f", "-t", hicolor.string()});
    }
    return ok;
}

}  // namespace update
