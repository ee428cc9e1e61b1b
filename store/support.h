// The support directory: everything the program keeps outside the documents
// (identity index, rescue copies, history, pins outside the open folder,
// snippets). OQ_SUPPORT_DIR moves it; otherwise it is "noravi" in the user's
// data folder ($XDG_DATA_HOME, ~/.local/share).
#pragma once

#include <string>

namespace FS {

// Fixed for the life of the process at its first use (thread-safe). Not
// created here: each writer creates the folders it writes into.
const std::string& supportDir();

// The computation behind supportDir(): OQ_SUPPORT_DIR when set and not empty
// (neither created nor tested), else <data home>/noravi, which is first
// copied whole from the older <data home>/orvan quiller when only that exists.
std::string computeSupportDir();

}  // namespace FS
