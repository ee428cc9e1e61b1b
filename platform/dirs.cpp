#include "platform/dirs.h"

#include <glib.h>

namespace platform::dirs {

std::string home() {
    return g_get_home_dir();
}

std::string dataHome() {
    return g_get_user_data_dir();
}

std::string configHome() {
    return g_get_user_config_dir();
}

std::string documents() {
    // GLib answers the home folder itself when no documents folder is set up;
    // that is not a documents folder.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (dir && *dir && home() != dir)
        return dir;
    return home() + "/Documents";
}

std::string cloudDrive() {
    return home() + "/Library/Mobile Documents/com~apple~CloudDocs";
}

}  // namespace platform::dirs
