// The short lists beside a window's folder tree: pinned documents, recent
// documents from elsewhere, and other folders the writer worked in, with the
// facts about the writing folder the sidebar shows. Main thread.
#pragma once

#include "platform/dirs.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

// The lists record of a window showing `folder`: {"pins", "pinInfo",
// "recent", "home", "missing", "isHome", "places"}. `recentFiles` is the
// stored recent list, `recentFolders` the remembered folders that exist.
// Every pin is granted into `authorizedPaths`, so the page may open a pinned
// document that lies outside its folder.
nlohmann::json sidebarListsFor(const std::string& folder, const std::vector<std::string>& recentFiles,
                               const std::vector<std::string>& recentFolders,
                               std::set<std::string>& authorizedPaths);

// One document of the lists: {"path", "name", "mtime", "ctime", "where"};
// "ctime" repeats the modification time.
nlohmann::json fileInfo(const std::string& path);

// The short place name shown under a document: the last two folder names
// joined with " › ", the home folder and the cloud drive by name, "/" for
// the root.
std::string folderTitle(const std::string& folder, const std::string& home = platform::dirs::home());
