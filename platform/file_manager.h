// Showing an item in the desktop's file manager.
//
// The file manager is asked over the session bus
// (org.freedesktop.FileManager1.ShowItems), which opens the item's folder
// with the item selected. When no file manager answers, the folder that
// holds the item is opened with its default handler instead. No shell and
// no command line is ever involved, so no path can change what runs.
#pragma once

#include <functional>
#include <string>

namespace platform::fileManager {

// Returns at once; the request runs on the main loop. Failures are silent
// beyond the fallback.
void showItem(const std::string& path);

// Replaces the fallback (opening the holding folder's URI) for tests.
using FolderOpener = std::function<void(const std::string& folderUri)>;
void setFolderOpenerForTesting(FolderOpener opener);

}  // namespace platform::fileManager
