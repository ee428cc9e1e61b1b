// The open writing folder as the folder services see it.
//
// The application shell publishes it at launch and whenever another folder
// becomes the default; every folder service reads it. It is empty until the
// shell first sets it. Read it with FS::root(), which copies the value under
// FS::rootLock() and unlocks before the caller does anything with it; never
// hold the lock across file-system work or another lock.
#pragma once

#include <mutex>
#include <string>

namespace FS {

std::mutex& rootLock();

// A copy of the writing folder's path, taken under the lock ("" when unset).
std::string root();

// Replaces the writing folder's path under the lock.
void setRoot(std::string path);

}  // namespace FS
