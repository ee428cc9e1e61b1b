// Putting a new program folder in the place of the old one so that the
// folder's path holds a whole copy at every instant: a kill or a power loss
// at any point leaves either the old copy or the new one there, never
// nothing.
#pragma once

#include <filesystem>
#include <string_view>

namespace update {

// Where the swap tool lies below a bundle root. The install script runs the
// running copy's own tool: a shell cannot exchange two folders.
inline constexpr std::string_view kSwapToolPath = "libexec/noravi/swap";

// Puts the folder at fresh in the place of the folder at target. Where the
// file system can, the two are exchanged in one step (renameat2 with
// RENAME_EXCHANGE) and the former target ends up at fresh's path; elsewhere
// (NFS, some FUSE file systems) replaceFolderByRenames() does it. False when
// nothing was changed: target as it was (also when there is none).
bool replaceFolder(const std::filesystem::path& fresh, const std::filesystem::path& target,
                   const std::filesystem::path& aside);

// Renames fresh to target where nothing is; false when something is there.
bool placeFolder(const std::filesystem::path& fresh, const std::filesystem::path& target);

// The fallback of replaceFolder(): target is renamed to aside and fresh to
// target, two renames back to back in one process; when the second fails,
// target is put back. The former target ends up at aside.
bool replaceFolderByRenames(const std::filesystem::path& fresh, const std::filesystem::path& target,
                            const std::filesystem::path& aside);

}  // namespace update
