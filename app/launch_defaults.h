// The user defaults at launch: the one-time copy from older settings domains
// and the first-run test.
#pragma once

#include "platform/defaults.h"

#include <functional>
#include <memory>
#include <string_view>

// Opens an older settings domain by name, read only; nothing when it does not
// exist.
using SuiteOpener = std::function<std::unique_ptr<platform::Defaults>(std::string_view name)>;

// When `standard` holds none of "folder", "look", "prefs" and "session", the
// first of the older domains "app.noravi" and "local.orvanquiller" that holds
// one of them is copied from: "folder", "folderMark", "look", "prefs",
// "recentFiles", "recents" and "session", each when the source has it. The
// older domains are never changed. Returns `standard`.
platform::Defaults& migratedDefaults(platform::Defaults& standard, const SuiteOpener& open);
