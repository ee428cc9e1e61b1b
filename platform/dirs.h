// The user's folders, as the rest of the program names them.
#pragma once

#include <string>

namespace platform::dirs {

std::string home();
// Where per-user application data lives ($XDG_DATA_HOME, ~/.local/share).
std::string dataHome();
// Where settings live ($XDG_CONFIG_HOME, ~/.config).
std::string configHome();
// The user's documents folder (the XDG documents folder, else ~/Documents).
std::string documents();
// The synced cloud drive folder under the home folder. It does not exist on
// a usual Linux desktop; callers test for it.
std::string cloudDrive();

}  // namespace platform::dirs
