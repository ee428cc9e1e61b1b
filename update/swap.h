// Putting a new program folder in the place of the old one. Where the file
// system exchanges two folders in one step, the folder's path holds a whole
// copy at every instant: a kill or a power loss at any point leaves either
// the old copy or the new one there, never nothing. Elsewhere it takes two
// renames, with nothing there between them. Nothing that someone else put
// into the old folder goes with it.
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
// target is put back. The former target ends up at aside. Between the two
// renames nothing is at target: a kill just then leaves both copies whole
// beside it, and the next start puts one back (restoreProgramFolder() in
// update/install.h).
bool replaceFolderByRenames(const std::filesystem::path& fresh, const std::filesystem::path& target,
                            const std::filesystem::path& aside);

// What replaceProgramFolder() came to.
enum class Swap {
    done,
    // target holds something its list of files does not name: left as it was.
    notOwnFolder,
    // Nothing was changed (no folder at fresh or at target, a rename refused).
    failed,
};

// Puts the program folder at fresh in the place of the program folder at
// target with replaceFolder(), but only when target, looked at right before,
// holds nothing but what its list of files names (or nothing at all): a
// folder can gain files of someone else's at any time, and the old copy is
// removed once it has been replaced. What came into target between that look
// and the swap is handed over to the new copy (keepUnlisted()), and when that
// fails the old copy is kept whole at keptPath(). Otherwise the old copy ends
// up, holding nothing but its own files, at fresh's path (exchanged) or at
// aside (renamed).
Swap replaceProgramFolder(const std::filesystem::path& fresh, const std::filesystem::path& target,
                          const std::filesystem::path& aside);

// Moves every item below oldCopy that its list of files does not name to the
// same place below newCopy, making the folders on the way; a place already
// taken there gets the item under its name with ".kept" added (".kept-2",
// ...). False when oldCopy holds something but has no list that can be read,
// or an item could not be moved: what was not moved stays in oldCopy.
bool keepUnlisted(const std::filesystem::path& oldCopy, const std::filesystem::path& newCopy);

// Beside target: its name with "-kept" added ("-kept-2", ...), the first
// such name where nothing is.
std::filesystem::path keptPath(const std::filesystem::path& target);

}  // namespace update
