// The writing folder: where it is remembered, found again and created.
#pragma once

#include <string>

namespace platform {
class Defaults;
}

namespace Home {

struct State {
    std::string path;      // the writing folder's absolute path
    bool missing = false;  // the remembered folder is gone (or is no folder)
};

// The writing folder from the user defaults "folder" and "folderMark"
// (following a moved folder through its bookmark); may rewrite both keys.
State resolve(platform::Defaults& defaults);

// The default writing folder, created when needed: an existing "noravi" or
// "orvan quiller" folder in the cloud drive or in Documents, else a new one,
// else the support directory's "Documents".
std::string defaultFolder();

// The cloud drive folder (under the home folder; absent on most Linux systems).
std::string iCloudDrivePath();

// Whether the cloud drive at that path exists and is signed in.
bool iCloudDriveUsable(const std::string& path);

// Creates the folder with its parents; true when it is now a writable folder.
bool makeWritableDir(const std::string& path);

}  // namespace Home
