// Graves: where the history and side data of trashed documents wait.
//
// History and side data hang on a document's path. Before a file or folder
// goes to the Trash, bury() moves each of its documents' history folder and
// side file into a new grave, <history root>/.graves/<id>, with a manifest
// naming the document each item belonged to ({"rel", "h", "s"}: the path
// relative to the buried item, the history folder "h<i>", the side file
// "s<i>.json"). When the item comes back, unbury() puts everything under the
// restored path, merging side data with what is already there.
//
// Both are called beside the trash or move of the item and do their work on
// the history queue, waiting for it (never call them while holding up that
// queue). Nothing is reported; what cannot move stays where it was.
#pragma once

#include <optional>
#include <string>

namespace Graves {

// <history root>/.graves
std::string gravesDir();

// Moves what belongs to the documents at path (a document, or every Markdown
// document below a folder) into a new grave: its id (a lowercase UUID), or
// nothing when there was nothing to move or the grave could not be recorded
// (then everything stays where it was).
std::optional<std::string> bury(const std::string& path);

// Restores the grave `id` onto path. What came back (or was dropped on
// purpose: a snapshot the destination already has, a side file that is not
// a JSON object) leaves the grave; the grave itself goes once it is empty.
// A grave without a readable, well-formed manifest is left untouched.
void unbury(const std::string& id, const std::string& path);

}  // namespace Graves
