// The identity of documents that lie outside any project.
//
// A document inside a project keeps its side data in the project's metadata
// folder. Any other document gets a random id, recorded in
// <support>/local/index.json with its path key and a bookmark of its file;
// its side data lives in <support>/local/<id>.json. The bookmark lets the
// identity follow a document that was renamed or moved outside the program.
//
// The file is read once per process; from then on the in-memory copy is the
// truth and every change is written whole. The program runs as one instance,
// so no other process writes the file behind its back.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace LocalIndex {

// One entry: "path" (the path key) and "mark" (base64 bookmark, maybe empty).
using Entry = std::map<std::string, std::string>;
// id -> entry
using Items = std::map<std::string, Entry>;

// Held around every read-modify-write; recursive, so a holder may call the
// operations below again on the same thread.
std::recursive_mutex& lock();

// The cached items, loaded on first use. Call with lock() held.
const Items& load();
// Replaces the cache and writes {"v": 1, "items": items}. Call with lock() held.
void save(Items items);

// The id of the document at path; a new one when it has none and `create`.
std::optional<std::string> idFor(const std::string& path, bool create);
// Removes the document's entry, if any.
void forget(const std::string& path);
// Carries the entry of oldPath over to newPath, if oldPath has one.
void move(const std::string& oldPath, const std::string& newPath);
// <support>/local/<id>.json for the document's id; nothing without an id.
std::optional<std::string> sideURL(const std::string& path, bool create);

// <support>/local
std::string localDir();

// Forgets the cache so the next call reads the file again. Tests only.
void resetForTesting();

}  // namespace LocalIndex
